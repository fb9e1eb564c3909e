/*
 * Uses the first of three DPI calls that the table offers, newest first; when that call is
 * refused, the older functions are not tried.
 */
#include "platform/win32/dpi_awareness.hpp"

namespace runtime::win32 {

void apply_dpi_awareness(const DpiFunctions& functions) {
    if (functions.set_process_dpi_awareness_context) {
        if (!functions.set_process_dpi_awareness_context(kDpiContextPerMonitorAwareV2)) {
            functions.set_process_dpi_awareness_context(kDpiContextPerMonitorAware);
        }
    } else if (functions.set_process_dpi_awareness) {
        functions.set_process_dpi_awareness(kProcessPerMonitorDpiAware);
    } else if (functions.set_process_dpi_aware) {
        functions.set_process_dpi_aware();
    }
}

}  // namespace runtime::win32
