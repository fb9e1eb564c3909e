/*
 * Maps a status to fixed text; the returned view points at a string literal, so it stays valid.
 */
#include "text/reason_phrase.hpp"

namespace runtime::text {

std::string_view reason_phrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        default:
            return "";
    }
}

}  // namespace runtime::text
