// Qt's raster painter hands parts of an antialiased fill to its own pooled
// threads and synchronises with them inside the uninstrumented Qt libraries;
// the thread sanitizer then sees Qt's buffers allocated on the main thread
// and freed on a pooled one as a race. Reports within Qt's GUI library are
// not about this program's code; every other race still reports.
extern "C" const char* __tsan_default_suppressions() { return "race:libQt6Gui.so.6\n"; }
