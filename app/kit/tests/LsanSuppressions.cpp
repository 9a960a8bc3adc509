// Fontconfig keeps its font cache for the life of the process, and the
// D-Bus connection Qt's X11 platform opens keeps a buffer until exit; the
// leak checker of the sanitizer builds would report both at exit.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"
           "leak:libdbus-1.so\n";
}
