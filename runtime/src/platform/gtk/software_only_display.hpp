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
// The UI process then draws nothing with GL, yet the engine still opens an EGL display in it as
// the first page load starts its web process, to learn what buffers that process could share:
// that loads the software rasteriser and its shader compiler on the main thread (about 25 ms,
// and 14 MiB) while the window waits to be shown. The GL dispatch library picks its drivers once
// per process, at its first call; called once with an empty driver list, it leaves this process
// without one, and the engine finds no display and shares plain memory, which is what it does
// without compositing anyway. The list is back as it was before anything starts, so the web
// processes set up their GL as before.
//
// Seen with GTK 3.24.38, WebKitGTK 2.50, libglvnd 1.6 and Mesa 22.3 (Debian 12). It is
// unnecessary once GTK and the engine leave GL alone where only software draws it; `scripts/bench`
// shows what it saves, and the e2e tests, which run on such a display, show that pages behave the
// same.
#pragma once

namespace runtime::gtk {

// Starts GTK as `gtk_init_check` does, without GL on a machine with no graphics device. Call
// before anything else starts GTK or the engine, while no other thread reads the environment.
bool start_gtk();

}  // namespace runtime::gtk
