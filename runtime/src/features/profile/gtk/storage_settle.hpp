// Works around WebKitGTK 2.50 dropping a page's last storage writes when its window closes right
// after them: destroying the web view does not wait for the writes the web process has yet to
// hand to the network process. So a close request hides the window, asks the page's storage for
// a round trip through the network process, and destroys the window once it is answered (or after
// a second at the latest: a page that does not answer cannot hold the window open).
//
// Seen with WebKitGTK 2.50.6 (Debian 12: libwebkit2gtk-4.1-0 2.50.6-1~deb12u2). It can go once
// destroying a web view first hands the web process's pending storage writes to the network
// process; Profile.TheLastWriteSurvivesACloseRightAfterIt shows whether it is still needed.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace runtime::gtk {

// Takes over the window's close requests for `view`'s page.
void settle_storage_before_close(GtkWindow* window, WebKitWebView* view);

}  // namespace runtime::gtk
