// Fontconfig keeps its font cache for the life of the process, and the
// D-Bus connection Qt's X11 platform opens keeps a buffer until exit; the
// leak checker of the sanitizer builds would report both at exit. Mesa's
// software rasterizer keeps state of GL contexts that were destroyed (a room
// window's video views, gone with the window) that only its own objects
// point to: indirect leaks allocated inside the driver, none of ours.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"
           "leak:libdbus-1.so\n"
           "leak:swrast_dri.so\n";
}
