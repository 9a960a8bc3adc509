// Mesa's software rasteriser runs threads of its own inside the driver and
// compiles shaders with LLVM's JIT; the thread sanitizer sees both without
// instrumentation (they synchronise by their own means). Reports whose
// stacks lie in those libraries are not about this module; everything else
// still reports.
//
// x265 (used by the video tests beside the GL stages) runs its own worker
// pool, synchronised inside the uninstrumented library the same way: Debian's
// shared libx265, and the extended x265 that programs linking the encoders
// carry as a static library built without the sanitizer (its frames are
// x265's namespace; libavcodec's HEVC encoder reaches that copy too in those
// programs).
//
// Programs that show Qt windows meet Qt's own threads too (its D-Bus
// connection, the raster painter's thread pool), synchronised inside the
// uninstrumented Qt libraries the same way; on X11 their event loops are
// GLib's, whose wake-up descriptors and slice allocator are handed between
// those threads inside GLib, and Qt's X11 platform plugin reads the X
// connection's events on a thread of its own. The raster painter's pool
// copies every drawn picture's rows with memcpy: called from Qt's GUI library
// those copies are not checked at all, as a report from there would be
// suppressed anyway, and finding and suppressing one on every row of every
// picture slows the whole program many times over.
extern "C" const char* __tsan_default_suppressions() {
    return "race:swrast_dri.so\n"
           "race:libQt6Core.so.6\n"
           "race:libQt6Gui.so.6\n"
           "race:libglib-2.0.so.0\n"
           "race:libQt6XcbQpa.so.6\n"
           "race:libx265.so\n"
           "race:^x265::\n"
           "called_from_lib:libx265.so\n"
           "called_from_lib:libQt6Gui.so.6\n"
           "called_from_lib:swrast_dri.so\n"
           "deadlock:libLLVM-15.so.1\n"
           "race:libLLVM-15.so.1\n";
}

// The driver's LLVM JIT takes a lock on every shader variant it compiles in
// a way the sanitizer sees taken but never released; after 64 variants its
// lock-order (deadlock) detector overflows and stops the program. Races are
// still detected; only lock-order checking is off in the GL test programs.
extern "C" const char* __tsan_default_options() { return "detect_deadlocks=0"; }
