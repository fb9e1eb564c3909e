/*
 * Sorts address text into app path, external page or custom protocol by whether it parses and by
 * its scheme, with external() accepting only the second.
 */
#include "runtime/config.hpp"

namespace runtime {

WindowAddress WindowAddress::classify(std::string_view text) {
    auto url = parse_url(text);
    if (!url)
        return WindowAddress(Kind::AppPath, std::string(text), std::nullopt);
    const Kind kind =
        url->scheme == "https" || url->scheme == "http" ? Kind::External : Kind::CustomProtocol;
    // Built first because the return statement moves url away.
    std::string normalised = url->text();
    return WindowAddress(kind, std::move(normalised), std::move(url));
}

Result<WindowAddress> WindowAddress::external(std::string_view text) {
    auto address = classify(text);
    if (address.kind() != Kind::External) {
        return Error{"invalid window address `" + std::string(text) +
                     "`: not an http or https address"};
    }
    return address;
}

}  // namespace runtime
