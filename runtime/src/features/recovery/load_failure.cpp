/*
 * Reduces an engine error to the reason shown to the user, or to nothing when no failure page is
 * due. The reason then selects the sentence and whether the page retries unprompted.
 */
#include "runtime/recovery.hpp"

namespace runtime {

std::optional<FailureReason> classify_load_failure(LoadError error, bool network_available) {
    switch (error) {
        case LoadError::Cancelled:
        case LoadError::Policy:
            return std::nullopt;
        case LoadError::Certificate:
            return FailureReason::NotSecure;
        case LoadError::NameNotResolved:
        case LoadError::NetworkUnreachable:
            // The hosted address has a name that resolves whenever there is a network.
            return FailureReason::Offline;
        // These errors do not tell whose side failed, so the network state decides: a timeout is
        // Unreachable with a network and Offline without one.
        case LoadError::ConnectionRefused:
        case LoadError::TimedOut:
        case LoadError::ConnectionFailed:
        case LoadError::Other:
            return network_available ? FailureReason::Unreachable : FailureReason::Offline;
    }
    // Reached only by a value outside the enum.
    return FailureReason::Unreachable;
}

std::string_view failure_sentence(FailureReason reason) {
    switch (reason) {
        case FailureReason::Offline:
            return "You are offline. Check your network connection.";
        case FailureReason::Unreachable:
            return "The service cannot be reached right now.";
        case FailureReason::NotSecure:
            return "The connection is not secure: the service's certificate is not trusted.";
        case FailureReason::Crashed:
            return "The page stopped working several times in a row.";
    }
    return "The service cannot be reached right now.";
}

bool retries_by_itself(FailureReason reason) {
    // NotSecure and Crashed get neither a retry timer nor a retry when the network returns.
    return reason == FailureReason::Offline || reason == FailureReason::Unreachable;
}

}  // namespace runtime
