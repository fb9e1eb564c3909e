// WebKitGTK 2.50 (libsoup 3) reports a download as finished when the server closes the connection
// before sending the length it announced: the file is short and nothing says so. Such a download
// is treated as failed here.
#pragma once

#include <webkit2/webkit2.h>

namespace runtime::gtk {

// True when the response announced a length and fewer bytes arrived.
bool ended_short(WebKitDownload* download);

}  // namespace runtime::gtk
