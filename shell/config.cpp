/*
 * Fills the configuration record and the package details from compiled-in values. shell_config
 * comes first, since package_details reads the record it produces; both hand failures back as
 * results and report nothing themselves.
 */
#include "config.hpp"

namespace zemtora {

using runtime::Error;

runtime::Result<runtime::ShellConfig> shell_config() {
    runtime::ShellConfig config;
    config.product_name = "Zemtora";
    config.version = ZEMTORA_VERSION;
    config.identifier = "com.zemtora.desktop";

    auto hosted = runtime::WindowAddress::external(ZEMTORA_HOSTED_URL);
    if (!hosted)
        return hosted.error();

    runtime::WindowEntry main;
    // Moves the address out of the result, so `hosted` must not be read after this.
    main.url = std::move(hosted).value();
    main.title = "Zemtora";
    main.width = 1280;
    main.height = 800;
    main.min_width = 900;
    main.min_height = 600;
    // package_details takes the first window's address, so this entry must stay first and the list
    // must not be empty.
    config.app.windows.push_back(std::move(main));

    config.build.frontend_dist = "../src";
    config.bundle.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                           "icons/icon.icns", "icons/icon.ico"};
    return config;
}

runtime::Result<runtime::PackageDetails> package_details(const runtime::ShellConfig& config) {
    auto version = runtime::parse_semver(config.version.value_or(""));
    if (!version)
        return Error{"invalid version `" + config.version.value_or("") + "`"};

    // Calling front() on an empty list is undefined, so a caller that edits the configuration must
    // leave a window in it. An address without a URL leaves the host out of the description.
    const auto& hosted = config.app.windows.front().url.url();
    runtime::PackageDetails package;
    package.name = config.product_name.value_or("");
    package.version = std::move(*version);
    package.authors = "The Zemtora developers";
    package.description = "Zemtora desktop app \u2014 a native window around the hosted " +
                          (hosted ? hosted->host : std::string());
    package.package_name = "desktop";
    return package;
}

}  // namespace zemtora
