// Any request path on the local origin is answered, from the table or with the server error.
#include <cstdint>
#include <string_view>

#include "generated.hpp"
#include "runtime/assets.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view path(reinterpret_cast<const char*>(data), size);
    const runtime::AssetResponse response =
        runtime::serve_asset(generated::asset_table(), path, {});
    if (response.status != 200 && response.status != 500)
        __builtin_trap();
    (void)runtime::asset_key(runtime::prepare_asset_path(path));
    return 0;
}
