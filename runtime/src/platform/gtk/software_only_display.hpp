// Where the machine has no graphics device (a virtual machine, a remote or virtual X display),
// the engine still composites every page through OpenGL, which then runs on Mesa's software
// rasteriser: both the UI and the web process load and start an LLVM-based shader compiler, and
// the first paint of a small page takes about 70 ms longer (a third of the time from start to the
// page on screen) than drawing the page without compositing. There, web views draw without it;
// where a graphics device exists the engine keeps its own choice. WebGL and CSS 3D transforms
// stay available either way (checked with WebKitGTK 2.50 under Xvfb).
//
// Seen with WebKitGTK 2.50 and Mesa 22.3 (Debian 12). It is unnecessary once the engine leaves
// compositing to the GPU only; `scripts/bench` shows what it saves, and the e2e tests, which run
// on such a display, show that pages behave the same.
#pragma once

#include <webkit2/webkit2.h>

namespace runtime::gtk {

// Starts GTK as `gtk_init_check` does. On a machine with no graphics device GTK's own GL, which
// it starts only to choose window visuals fit for GL and which nothing here draws with, stays
// off: loading that driver is most of GTK's start there.
bool start_gtk();

// Makes the program's web context. Where GTK started without GL, the engine notes once, on
// stderr, that it found no GL; that is the choice made above, and the note is left out.
WebKitWebContext* new_web_context(WebKitWebsiteDataManager* data);

// Leaves hardware acceleration to the engine's default unless this machine has no graphics device.
void draw_without_gl_on_software_only_display(WebKitSettings* settings);

}  // namespace runtime::gtk
