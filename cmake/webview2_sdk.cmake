# The WebView2 SDK for the Windows edition: one pinned version of the NuGet package
# Microsoft.Web.WebView2, restored at configure time by the .NET SDK's own client (a throw-away
# SDK-style project with one PackageDownload). Nothing of it is committed. The package goes to
# $ZEMTORA_CACHE_DIR/nuget when the scripts set that (scripts/cache-env.sh), where every clone on the
# machine finds it by version, and into the build tree otherwise.
#
# 1.0.2903.40 is the oldest version served here: it targets runtime 131, so every evergreen
# runtime of the last year qualifies, and it already has everything the binding uses
# (ICoreWebView2_22 for request interception of every source kind, ICoreWebView2Settings with
# zoom and developer-tools switches, ProcessFailed with its kinds).
#
# Gives:
#   zemtora::webview2_sdk      interface target: WebView2.h (as a system header), the EventToken.h
#                              shim and the generated interface identifiers
#   ZEMTORA_WEBVIEW2_LOADER    the official x64 WebView2Loader.dll
#   ZEMTORA_WEBVIEW2_LICENSE   the SDK's licence text
set(ZEMTORA_WEBVIEW2_VERSION 1.0.2903.40)

set(webview2_root ${PROJECT_BINARY_DIR}/webview2)
set(webview2_packages ${webview2_root}/nuget)
set(ZEMTORA_PACKAGE_CACHE "$ENV{ZEMTORA_CACHE_DIR}" CACHE PATH
    "Folder outside the build tree that keeps the NuGet package (empty: the build tree)")
if(ZEMTORA_PACKAGE_CACHE)
  set(webview2_packages ${ZEMTORA_PACKAGE_CACHE}/nuget)
endif()
set(ZEMTORA_WEBVIEW2_DIR ${webview2_packages}/microsoft.web.webview2/${ZEMTORA_WEBVIEW2_VERSION})
set(webview2_include ${ZEMTORA_WEBVIEW2_DIR}/build/native/include)

if(NOT EXISTS ${webview2_include}/WebView2.h)
  find_program(ZEMTORA_DOTNET dotnet)
  if(NOT ZEMTORA_DOTNET)
    message(FATAL_ERROR
      "The Windows edition needs the WebView2 SDK, which is restored from NuGet with the .NET SDK's "
      "`dotnet` command, and `dotnet` is not on PATH. Install the .NET SDK (it is not a Debian "
      "package; scripts/bootstrap says the same) and configure again.")
  endif()
  execute_process(COMMAND ${ZEMTORA_DOTNET} --version
    OUTPUT_VARIABLE dotnet_version OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE dotnet_result)
  if(NOT dotnet_result EQUAL 0 OR NOT dotnet_version MATCHES "^([0-9]+)\\.")
    message(FATAL_ERROR "`${ZEMTORA_DOTNET} --version` failed: the .NET SDK is not usable (${dotnet_version})")
  endif()
  # Any target framework of the installed SDK will do: the project only downloads.
  set(framework net${CMAKE_MATCH_1}.0)
  set(project_dir ${webview2_root}/restore)
  file(MAKE_DIRECTORY ${project_dir})
  file(WRITE ${project_dir}/restore.csproj
"<Project Sdk=\"Microsoft.NET.Sdk\">
  <PropertyGroup>
    <TargetFramework>${framework}</TargetFramework>
  </PropertyGroup>
  <ItemGroup>
    <PackageDownload Include=\"Microsoft.Web.WebView2\" Version=\"[${ZEMTORA_WEBVIEW2_VERSION}]\" />
  </ItemGroup>
</Project>
")
  message(STATUS "Restoring Microsoft.Web.WebView2 ${ZEMTORA_WEBVIEW2_VERSION} into ${webview2_packages}")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1
            DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1
            ${ZEMTORA_DOTNET} restore ${project_dir}/restore.csproj --packages ${webview2_packages}
    RESULT_VARIABLE restore_result OUTPUT_VARIABLE restore_output ERROR_VARIABLE restore_output)
  if(NOT restore_result EQUAL 0 OR NOT EXISTS ${webview2_include}/WebView2.h)
    message(FATAL_ERROR
      "Restoring Microsoft.Web.WebView2 ${ZEMTORA_WEBVIEW2_VERSION} failed:\n${restore_output}")
  endif()
endif()

set(ZEMTORA_WEBVIEW2_LOADER ${ZEMTORA_WEBVIEW2_DIR}/build/native/x64/WebView2Loader.dll)
set(ZEMTORA_WEBVIEW2_LICENSE ${ZEMTORA_WEBVIEW2_DIR}/LICENSE.txt)
foreach(file IN ITEMS ${ZEMTORA_WEBVIEW2_LOADER} ${ZEMTORA_WEBVIEW2_LICENSE}
                      ${webview2_include}/WebView2EnvironmentOptions.h)
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "The WebView2 SDK package has no ${file}")
  endif()
endforeach()

# The runtime version the SDK was built against: the environment asks for one at least as new.
# WebView2EnvironmentOptions.h needs WRL, which mingw-w64 lacks, so it is read, not included.
file(STRINGS ${webview2_include}/WebView2EnvironmentOptions.h target_line
  REGEX "^#define CORE_WEBVIEW_TARGET_PRODUCT_VERSION L\"[0-9.]+\"")
if(NOT target_line MATCHES "L\"([0-9.]+)\"")
  message(FATAL_ERROR "No CORE_WEBVIEW_TARGET_PRODUCT_VERSION in WebView2EnvironmentOptions.h")
endif()
set(ZEMTORA_WEBVIEW2_TARGET_VERSION ${CMAKE_MATCH_1})

# mingw-w64 ships eventtoken.h in lower case; the SDK header includes "EventToken.h".
set(webview2_generated ${webview2_root}/include)
file(MAKE_DIRECTORY ${webview2_generated})
file(CONFIGURE OUTPUT ${webview2_generated}/EventToken.h CONTENT "#include <eventtoken.h>\n")

# mingw-w64's MIDL_INTERFACE carries no identifier: generate one __CRT_UUID_DECL per interface.
add_custom_command(
  OUTPUT ${webview2_generated}/webview2_uuids.hpp
  COMMAND ${CMAKE_COMMAND} -DHEADER=${webview2_include}/WebView2.h
          -DOUTPUT=${webview2_generated}/webview2_uuids.hpp
          -P ${PROJECT_SOURCE_DIR}/cmake/webview2_uuids.cmake
  DEPENDS ${webview2_include}/WebView2.h ${PROJECT_SOURCE_DIR}/cmake/webview2_uuids.cmake
  COMMENT "Generating the WebView2 interface identifiers"
  VERBATIM)
add_custom_target(webview2_uuids DEPENDS ${webview2_generated}/webview2_uuids.hpp)

add_library(zemtora_webview2_sdk INTERFACE)
target_include_directories(zemtora_webview2_sdk SYSTEM INTERFACE ${webview2_generated} ${webview2_include})
target_compile_definitions(zemtora_webview2_sdk INTERFACE
  ZEMTORA_WEBVIEW2_TARGET_VERSION=L"${ZEMTORA_WEBVIEW2_TARGET_VERSION}")
add_dependencies(zemtora_webview2_sdk webview2_uuids)
add_library(zemtora::webview2_sdk ALIAS zemtora_webview2_sdk)
