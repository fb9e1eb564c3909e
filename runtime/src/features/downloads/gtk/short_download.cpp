/*
 * Compares the bytes received with the length announced; without a response, or with a length of
 * 0, the answer is false.
 */
#include "features/downloads/gtk/short_download.hpp"

namespace runtime::gtk {

bool ended_short(WebKitDownload* download) {
    WebKitURIResponse* response = webkit_download_get_response(download);
    if (response == nullptr)
        return false;
    const guint64 announced = webkit_uri_response_get_content_length(response);
    return announced > 0 && webkit_download_get_received_data_length(download) < announced;
}

}  // namespace runtime::gtk
