// Zemtora's configuration record, its window entry and package details.
#include "config.hpp"

#include <gtest/gtest.h>

#include "window_entry_json.hpp"

namespace {

// The configuration is read here one field at a time; the tests after this one build on the same
// record, first for its window entry and then for the package details derived from it.
TEST(Config, IdentityAndSections) {
    const auto config = zemtora::shell_config();
    // shell_config returns a result that may hold an error instead of a record. The ASSERT ends
    // the test at this point on failure, because every later line dereferences config.
    ASSERT_TRUE(config.ok()) << config.error().message;
    EXPECT_EQ(config->product_name, "Zemtora");
    EXPECT_EQ(config->version, "0.1.0");
    EXPECT_EQ(config->identifier, "com.zemtora.desktop");
    EXPECT_FALSE(config->main_binary_name);
    EXPECT_FALSE(config->app.security.csp);
    // An entry in this list would be more than cosmetic: create_context ends the process when a
    // context changes such a setting, as the context thread tests show.
    EXPECT_TRUE(runtime::not_applied_keys(*config).empty())
        << "Zemtora changes no setting that is not applied";
    EXPECT_EQ(config->build.frontend_dist, "../src");
    // Vector equality compares order as well as content, so moving an icon within the list fails
    // this check just as removing one does.
    EXPECT_EQ(
        config->bundle.icons,
        (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                  "icons/icon.icns", "icons/icon.ico"}));
    EXPECT_NE(config->bundle.webview_install_mode, runtime::WebviewInstallMode::FixedRuntime);
    EXPECT_TRUE(config->plugins.empty());
    // The tests below take windows.front() without checking for an empty list, which would be
    // undefined behaviour. This count is what backs them.
    ASSERT_EQ(config->app.windows.size(), 1U);
}

TEST(Config, MainWindowEntryHasAllKeysWithZemtorasValues) {
    const auto config = zemtora::shell_config();
    ASSERT_TRUE(config.ok());
    // The reference points into config, which therefore has to stay alive until the end of the
    // test.
    const runtime::WindowEntry& main = config->app.windows.front();
    EXPECT_EQ(main.url.kind(), runtime::WindowAddress::Kind::External);
    // url() can be empty, so it is asserted before the two lines below dereference it. The host is
    // left unchecked here; the package details test reads it from this same entry instead of
    // fixing its text.
    ASSERT_TRUE(main.url.url());
    EXPECT_EQ(main.url.url()->scheme, "https");
    EXPECT_EQ(main.url.url()->path, "/");

    const nlohmann::json json = runtime::to_json(main);
    // The table below lists 60 keys, so this count leaves room for exactly one more; the address
    // itself is checked above through main.url. The loop only looks up expected keys, so without
    // the count an additional key in the output would go unnoticed. A new window setting needs
    // both the number and the table updated.
    EXPECT_EQ(json.size(), 61U);
    // A list of pairs that each start with a string becomes a JSON object. nullptr stands for a
    // key that is present with the value null, which differs from a key left out. Numbers are
    // compared by value, so 1280.0 would also match an integer 1280.
    const nlohmann::json expected = {{"label", "main"},
                                     {"create", true},
                                     {"title", "Zemtora"},
                                     {"userAgent", nullptr},
                                     {"width", 1280.0},
                                     {"height", 800.0},
                                     {"minWidth", 900.0},
                                     {"minHeight", 600.0},
                                     {"maxWidth", nullptr},
                                     {"maxHeight", nullptr},
                                     {"x", nullptr},
                                     {"y", nullptr},
                                     {"center", false},
                                     {"preventOverflow", nullptr},
                                     {"resizable", true},
                                     {"maximizable", true},
                                     {"minimizable", true},
                                     {"closable", true},
                                     {"fullscreen", false},
                                     {"maximized", false},
                                     {"visible", true},
                                     {"focus", true},
                                     {"focusable", true},
                                     {"decorations", true},
                                     {"transparent", false},
                                     {"shadow", true},
                                     {"alwaysOnTop", false},
                                     {"alwaysOnBottom", false},
                                     {"visibleOnAllWorkspaces", false},
                                     {"contentProtected", false},
                                     {"skipTaskbar", false},
                                     {"windowClassname", nullptr},
                                     {"theme", nullptr},
                                     {"backgroundColor", nullptr},
                                     {"windowEffects", nullptr},
                                     {"parent", nullptr},
                                     {"dragDropEnabled", true},
                                     {"zoomHotkeysEnabled", false},
                                     {"browserExtensionsEnabled", false},
                                     {"javascriptDisabled", false},
                                     {"incognito", false},
                                     {"dataDirectory", nullptr},
                                     {"useHttpsScheme", false},
                                     {"devtools", nullptr},
                                     {"backgroundThrottling", nullptr},
                                     {"proxyUrl", nullptr},
                                     {"additionalBrowserArgs", nullptr},
                                     {"generalAutofillEnabled", true},
                                     {"scrollBarStyle", "default"},
                                     {"titleBarStyle", "visible"},
                                     {"trafficLightPosition", nullptr},
                                     {"hiddenTitle", false},
                                     {"acceptFirstMouse", false},
                                     {"tabbingIdentifier", nullptr},
                                     {"allowLinkPreview", true},
                                     {"disableInputAccessoryView", false},
                                     {"dataStoreIdentifier", nullptr},
                                     {"activityName", nullptr},
                                     {"createdByActivityName", nullptr},
                                     {"requestedBySceneIdentifier", nullptr}};
    for (const auto& [key, value] : expected.items()) {
        // json is const, and operator[] on a const object must not be given a missing key. The
        // ASSERT keeps the next line from being reached in that case and prints the key that is
        // absent.
        ASSERT_TRUE(json.contains(key)) << key;
        EXPECT_EQ(json[key], value) << key;
    }
}

TEST(Config, PackageDetails) {
    const auto config = zemtora::shell_config();
    ASSERT_TRUE(config.ok());
    // package_details takes the whole record and returns a result of its own, which fails when the
    // version text cannot be parsed.
    const auto package = zemtora::package_details(*config);
    ASSERT_TRUE(package.ok());
    EXPECT_EQ(package->name, "Zemtora");
    // The version is compared in parsed form: "0.1.0" gives the numbers 0, 1 and 0, and both text
    // fields stay empty because nothing follows the third number.
    EXPECT_EQ(package->version, (runtime::SemVer{0, 1, 0, "", ""}));
    EXPECT_EQ(package->package_name, "desktop");
    EXPECT_FALSE(package->authors.empty());
    // The host is taken from the window entry rather than written out, so the description has to
    // name the address the window really opens. A changed address needs no change here as long as
    // both still agree.
    const std::string host = config->app.windows.front().url.url()->host;
    EXPECT_EQ(package->description,
              "Zemtora desktop app \u2014 a native window around the hosted " + host);
}

TEST(Config, BadVersionFailsPackageDetails) {
    // This copy is deliberately not const: each pass overwrites only its version. The other fields
    // keep the values that succeed in the test above, so a failure can be put down to the version
    // text alone.
    auto config = zemtora::shell_config();
    ASSERT_TRUE(config.ok());
    // In order: no text, a missing third number, a leading zero, a dot with nothing after it,
    // letters in place of numbers, and a hyphen that announces a suffix but has none.
    for (const char* text : {"", "0.1", "01.1.0", "0.1.0.", "x.y.z", "0.1.0-"}) {
        config->version = text;
        EXPECT_FALSE(zemtora::package_details(*config).ok()) << text;
    }
}

TEST(WindowAddress, ClassifiesAddresses) {
    using Kind = runtime::WindowAddress::Kind;
    // The web schemes count as External only with "//" after the colon, in upper or lower case.
    // Another scheme gives CustomProtocol and needs no slashes, as mailto shows. Everything else
    // here falls back to AppPath, including "https:no-slashes", which begins like a web address
    // but names no host.
    const std::pair<const char*, Kind> cases[] = {
        {"https://app.example.com/", Kind::External},
        {"HTTP://localhost:8080/x", Kind::External},
        {"app://localhost/index.html", Kind::CustomProtocol},
        {"mailto:someone@example.com", Kind::CustomProtocol},
        {"index.html", Kind::AppPath},
        {"/nested/page.html", Kind::AppPath},
        {"https:no-slashes", Kind::AppPath},
    };
    for (const auto& [text, kind] : cases)
        EXPECT_EQ(runtime::WindowAddress::classify(text).kind(), kind) << text;
    // The address keeps its text, in normal form.
    EXPECT_EQ(runtime::WindowAddress::classify("HTTPS://App.Example.com").text(),
              "https://app.example.com/");
    // Nothing changes here: 8080 is not the default port of http, so it stays, and the query is
    // kept with the path.
    EXPECT_EQ(runtime::WindowAddress::classify("http://127.0.0.1:8080/a?b").text(),
              "http://127.0.0.1:8080/a?b");
    // An app path is not an address with a host, so it gets neither a scheme nor a leading slash.
    EXPECT_EQ(runtime::WindowAddress::classify("index.html").text(), "index.html");
    // external is the strict way in. Where classify falls back to another kind, external returns
    // an error, both for text without a scheme and for a scheme without a host.
    EXPECT_FALSE(runtime::WindowAddress::external("not an address").ok());
    EXPECT_FALSE(runtime::WindowAddress::external("https://").ok());
}

TEST(Url, ParsesWhatOriginsNeed) {
    // One address exercises several rules at once: scheme and host are lower-cased, the user and
    // password stay out of the host and the origin, and the query ends where "#" begins.
    const auto url = runtime::parse_url("HTTPS://User:pw@App.Example.COM:443/a/b?q=1#f");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme, "https");
    EXPECT_EQ(url->host, "app.example.com");
    // 443 is the default port of https, so it is dropped. Otherwise the same origin would have two
    // spellings, and comparing origins as text would fail.
    EXPECT_FALSE(url->port);
    EXPECT_EQ(url->path, "/a/b");
    EXPECT_EQ(url->query, "q=1");
    EXPECT_EQ(url->origin(), "https://app.example.com");

    const auto loopback = runtime::parse_url("http://127.0.0.1:8123");
    ASSERT_TRUE(loopback);
    // 8123 is not the default port of http and therefore belongs to the origin. The missing path
    // becomes "/".
    EXPECT_EQ(loopback->origin(), "http://127.0.0.1:8123");
    EXPECT_EQ(loopback->path, "/");

    // Tabs and line breaks vanish; controls and spaces inside are percent-encoded, so the normal
    // form reads back as the same address.
    const auto spaced = runtime::parse_url(
        "http://x/a b\t\n?c\x01"
        "d#e f");
    ASSERT_TRUE(spaced);
    EXPECT_EQ(spaced->text(), "http://x/a%20b?c%01d#e%20f");
    // Parsing the normal form again must not encode it twice: "%20" has to stay "%20" and not turn
    // into "%2520".
    EXPECT_EQ(runtime::parse_url(spaced->text())->text(), spaced->text());

    // In order: no text, no scheme before the colon, a scheme that starts with a digit, a space in
    // the host, a port above 65535, and an IPv6 bracket that is never closed. A space is encoded
    // in a path but makes a host invalid.
    for (const char* bad :
         {"", ":x", "1http://x", "http://exa mple.com/", "http://x:99999/", "http://[::1/"}) {
        EXPECT_FALSE(runtime::parse_url(bad)) << bad;
    }
}

}  // namespace
