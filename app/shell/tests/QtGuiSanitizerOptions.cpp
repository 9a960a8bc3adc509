// Qt's raster painter hands parts of an antialiased fill to Qt's own thread
// pool and synchronises with it inside the uninstrumented Qt libraries; the
// thread sanitizer then sees Qt's tasks and buffers made on the main thread
// and freed or grown on a pooled one as races. Reports within Qt's core and
// GUI libraries are not about this program's code; nor are those within
// glib, whose allocator Qt's pooled threads (the image loads among them)
// share and which caches blocks between threads by its own means. Every
// other race still reports.
extern "C" const char* __tsan_default_suppressions() {
    return "race:libQt6Gui.so.6\n"
           "race:libQt6Core.so.6\n"
           "race:libglib-2.0.so.0\n";
}
