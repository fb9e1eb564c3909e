#include "runtime/recovery.hpp"
#include "text/base64.hpp"

namespace embedded {
extern const std::string_view failure_page_html;
}

namespace runtime {
namespace {

void replace_all(std::string& text, std::string_view mark, std::string_view with) {
    for (auto at = text.find(mark); at != std::string::npos;
         at = text.find(mark, at + with.size())) {
        text.replace(at, mark.size(), with);
    }
}

}  // namespace

std::string escape_html(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string render_failure_page(const FailurePage& page) {
    std::string html(embedded::failure_page_html);
    // The reason and the note are the program's own words; the product name is configuration.
    // Every value is escaped all the same, and the icon is base64 (no character to escape).
    const std::string note = retries_by_itself(page.reason)
                                 ? page.product_name + " tries again by itself."
                                 : std::string();
    replace_all(html, "{{icon}}", text::base64_encode(page.icon_png));
    replace_all(html, "{{reason}}", escape_html(failure_sentence(page.reason)));
    replace_all(html, "{{note}}", escape_html(note));
    replace_all(html, "{{product}}", escape_html(page.product_name));
    return html;
}

}  // namespace runtime
