// Classifying the address of a requesting page as local or remote.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "runtime/acl.hpp"

namespace {

using runtime::acl::OriginKind;
using runtime::acl::OriginRule;

constexpr OriginKind kLocal = OriginKind::Local;
constexpr OriginKind kRemote = OriginKind::Remote;

struct Case {
    std::string_view url;
    OriginKind kind;
};

void expect_classes(const OriginRule& rule, std::initializer_list<Case> cases) {
    for (const Case& c : cases) {
        const runtime::acl::RequestOrigin origin = rule.classify(c.url);
        EXPECT_EQ(origin.kind, c.kind) << c.url;
        EXPECT_EQ(origin.url, c.url);
    }
}

// The local origin as an http host under "localhost", with one more registered protocol.
TEST(AclOrigin, HttpLocalOrigin) {
    const OriginRule rule{"http", "zemtora.localhost", std::nullopt, {"zemtora", "asset"}, true};
    expect_classes(rule,
                   {
                       {"http://zemtora.localhost", kLocal},
                       {"http://zemtora.localhost/", kLocal},
                       {"http://zemtora.localhost/index.html?a=1#top", kLocal},
                       {"https://zemtora.localhost/", kLocal},  // the https form of the same origin
                       {"HTTP://Zemtora.LOCALHOST/", kLocal},
                       {"http://zemtora.localhost:80/", kLocal},     // the default port is no port
                       {"http://zemtora.localhost:8080/", kRemote},  // another server on loopback
                       {"http://asset.localhost:8080/", kRemote},
                       {"http://asset.localhost/x.png", kLocal},
                       {"https://asset.localhost/x.png", kRemote},
                       {"http://other.localhost/", kRemote},
                       {"http://.localhost/", kRemote},
                       {"http://localhost/", kRemote},
                       {"http://zemtora.localhost.evil.example/", kRemote},
                       {"http://evil.example/zemtora.localhost", kRemote},
                       {"http://zemtora.localhost@evil.example/", kRemote},
                       // Addresses the engine does not route to the program: user info, a
                       // trailing dot, a percent-encoded host (the engine decodes it first).
                       {"http://x@zemtora.localhost/", kRemote},
                       {"http://x:y@zemtora.localhost/", kRemote},
                       {"https://x@zemtora.localhost/", kRemote},
                       {"http://x@asset.localhost/x.png", kRemote},
                       {"http://zemtora.localhost./", kRemote},
                       {"http://zemtora%2Elocalhost/", kRemote},
                       {"http://%7Aemtora.localhost/", kRemote},
                       {"ftp://zemtora.localhost/", kRemote},
                       {"https://app.zemtora.com/", kRemote},
                       {"about:blank", kRemote},
                       {"data:text/html,<p>hi</p>", kRemote},
                       {"not an address", kRemote},
                       {"", kRemote},
                   });
}

// The local origin as a custom scheme, as the Linux edition registers it.
TEST(AclOrigin, CustomSchemeLocalOrigin) {
    const OriginRule rule{"zemtora", "localhost", std::nullopt, {"asset"}, true};
    expect_classes(rule, {
                             {"zemtora://localhost/", kLocal},
                             {"zemtora://localhost/index.html", kLocal},
                             {"zemtora://asset.localhost/x.png", kLocal},
                             // The program serves the whole scheme, user info or not.
                             {"zemtora://x@localhost/", kLocal},
                             {"zemtora://localhost./", kRemote},
                             {"zemtora://evil.example/", kRemote},
                             {"http://localhost/", kRemote},
                             {"https://localhost/", kRemote},
                             {"http://asset.localhost/", kRemote},
                         });

    const OriginRule without_protocol_hosts{"zemtora", "localhost", std::nullopt, {"asset"}, false};
    expect_classes(without_protocol_hosts, {{"zemtora://asset.localhost/x.png", kRemote}});
}

TEST(AclOrigin, PagesUnderTheBaseAddressAreLocal) {
    const OriginRule rule{
        "http", "zemtora.localhost", runtime::parse_url("http://127.0.0.1:1420/app/"), {}, true};
    expect_classes(rule, {
                             {"http://127.0.0.1:1420/app/", kLocal},
                             {"http://127.0.0.1:1420/app/page?x=1", kLocal},
                             {"http://127.0.0.1:1420/", kRemote},
                             {"http://127.0.0.1:1420/application", kRemote},
                             {"http://127.0.0.1:1421/app/", kRemote},
                             {"https://127.0.0.1:1420/app/", kRemote},
                             {"http://zemtora.localhost/", kLocal},
                         });

    const OriginRule no_slash{
        "http", "zemtora.localhost", runtime::parse_url("https://dev.example/app"), {}, true};
    expect_classes(no_slash, {
                                 {"https://dev.example/app", kLocal},
                                 {"https://dev.example/app/x", kLocal},
                                 {"https://dev.example/apple", kRemote},
                                 {"https://dev.example:443/app/x", kLocal},
                             });
}

// Where a frame may go, given the top document: never to the local host in a form the program
// does not answer, and to the local origin only from the program or a local page.
TEST(AclOrigin, NavigationsToTheLocalHost) {
    const OriginRule rule{"http", "app.localhost", std::nullopt, {}, false};
    constexpr std::string_view remote = "https://app.zemtora.com/";
    constexpr std::string_view local = "http://app.localhost/";
    struct Navigation {
        std::string_view from;
        std::string_view to;
        bool by_program;
        bool allowed;
    };
    for (const Navigation& n : std::initializer_list<Navigation>{
             {remote, "https://example.com/", false, true},
             {remote, "http://other.localhost/", false, true},
             {remote, "http://app.localhost.evil.example/", false, true},
             {local, "https://app.zemtora.com/", false, true},
             {local, "http://app.localhost/other.html", false, true},
             {local, "https://app.localhost/", false, true},
             {"about:blank", local, true, true},
             {remote, local, true, true},
             // a remote page cannot take the window (or a frame) to the local origin
             {remote, local, false, false},
             {remote, "https://app.localhost/x", false, false},
             {"about:blank", local, false, false},
             // the local host in a form the program does not answer: nobody goes there
             {local, "http://x@app.localhost/", false, false},
             {local, "http://x:y@app.localhost/", true, false},
             {remote, "https://x@app.localhost/", false, false},
             {local, "http://app.localhost:8080/", true, false},
             {local, "http://APP.localhost:1/", false, false},
             {local, "http://app.localhost./", false, false},
             {local, "http://app.localhost../x", false, false},
         }) {
        EXPECT_EQ(rule.allows_navigation(n.from, n.to, n.by_program), n.allowed)
            << n.from << " -> " << n.to << (n.by_program ? " (by the program)" : "");
    }
}

}  // namespace
