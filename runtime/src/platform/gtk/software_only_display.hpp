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

// The engine still sets up EGL once in the UI process, as the first page load starts its web
// process; loading the software rasteriser (and the shader compiler it links) is most of that.
// Where there is no graphics device this loads it on a thread of its own, while the window is
// made, and the engine finds it loaded; the display made for it stays open, since closing it
// would unload the driver, and the process does not end while the thread runs. Call once this
// start will show a page (it holds the profile), before the window is made.
void load_gl_driver_meanwhile();

}  // namespace runtime::gtk
