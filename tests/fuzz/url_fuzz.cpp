// Any page address is parsed or refused, classified, and matched against the opener's scope.
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/acl.hpp"
#include "runtime/config.hpp"
#include "runtime/opener.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto url = runtime::parse_url(text)) {
        // The normal form parses again to the same address.
        const auto again = runtime::parse_url(url->text());
        if (!again || again->text() != url->text())
            __builtin_trap();
    }
    static const runtime::acl::OriginRule rule{
        "http", "app.localhost", std::nullopt, {"app"}, true};
    (void)rule.classify(text);
    (void)runtime::WindowAddress::classify(text);
    static const runtime::acl::ResolvedScope scope{
        {R"({"url":"https://*"})", R"({"url":"mailto:*"})"}, {}};
    (void)runtime::opener::check_url(scope, text, std::nullopt);
    (void)runtime::acl::wildcard_match(text.substr(0, size / 2), text.substr(size / 2));
    return 0;
}
