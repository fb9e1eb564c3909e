// WebKitGTK 2.50 (libsoup 3) reports a download as finished when the server closes the connection
// before sending the length it announced: the file is short and nothing says so. Such a download
// is treated as failed here.
//
// Seen with WebKitGTK 2.50.6 (Debian 12: libwebkit2gtk-4.1-0 2.50.6-1~deb12u2) and libsoup 3.2.3.
// It can go once a download whose connection closes early ends in `failed` with a network error;
// Downloads.CancelledFailedAndAbandonedDownloadsLeaveNothing (its "/closed" download) shows whether
// it is still needed.
#pragma once

#include <webkit2/webkit2.h>

namespace runtime::gtk {

// True when the response announced a length and fewer bytes arrived.
bool ended_short(WebKitDownload* download);

}  // namespace runtime::gtk
