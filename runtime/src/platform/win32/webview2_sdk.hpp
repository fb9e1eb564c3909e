// The WebView2 SDK's header as mingw-w64 takes it: the EventToken.h shim and the interface
// identifiers generated from the header itself (cmake/webview2_sdk.cmake) come with it. The only
// way this backend includes WebView2.h.
// When the shim and the generated identifiers can go: when the toolchain has EventToken.h under
// that name and its MIDL_INTERFACE carries the identifiers the SDK's header declares (as MSVC's
// and clang-cl's do); this header then includes WebView2.h alone.
#pragma once

#include <windows.h>
#include <WebView2.h>
#include <objbase.h>

#include <webview2_uuids.hpp>
