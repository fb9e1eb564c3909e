// Where the machine has no graphics device (a virtual machine, a remote or virtual X display),
// GTK and the engine still start OpenGL, which then runs on Mesa's software rasteriser: GTK loads
// the GL driver to choose its window visuals, the engine checks GL in the UI process and
// composites every page through it in the web process, and each of them loads and starts an
// LLVM-based shader compiler. The first paint of a small page takes about 90 ms longer (two
// fifths of the time from start to the page on screen) than drawing the page without. There
// this program starts GTK without its GL and has the engine draw pages without compositing;
// where a graphics device exists both keep their own choice. WebGL and CSS 3D transforms stay
// available either way (checked with WebKitGTK 2.50 under Xvfb).
//
// Seen with GTK 3.24.38, WebKitGTK 2.50 and Mesa 22.3 (Debian 12). It is unnecessary once GTK
// and the engine leave GL alone where only software draws it; `scripts/bench` shows what it
// saves, and the e2e tests, which run on such a display, show that pages behave the same.
#pragma once

namespace runtime::gtk {

// Starts GTK as `gtk_init_check` does, without GL on a machine with no graphics device. Call
// before anything else starts GTK or the engine.
bool start_gtk();

}  // namespace runtime::gtk
