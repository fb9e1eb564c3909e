// Zemtora's configuration record and package details: only what differs from the runtime's
// defaults.
#pragma once

#include "runtime/config.hpp"
#include "runtime/result.hpp"

namespace zemtora {

// Fails when the hosted address or the version text does not parse.
runtime::Result<runtime::ShellConfig> shell_config();
runtime::Result<runtime::PackageDetails> package_details(const runtime::ShellConfig& config);

}  // namespace zemtora
