#include "runtime/recovery.hpp"

namespace runtime {

std::chrono::seconds RetryBackoff::next() {
    // 2, 4, 8, 16, 32, then 60 for good; the shift stops growing long before it could overflow.
    const unsigned doublings = attempts_ < 6 ? attempts_ : 6;
    if (attempts_ < 1000)
        ++attempts_;
    const std::chrono::seconds delay = kFirst * (std::chrono::seconds::rep{1} << doublings);
    return delay < kLongest ? delay : kLongest;
}

}  // namespace runtime
