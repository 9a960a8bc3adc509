// Chromium inside Qt WebEngine frees some objects through a base type of
// another size and keeps some allocations until the process ends; the
// sanitizer builds would stop on both in code that is not ours, so this one
// program tells them not to. Fontconfig keeps its cache likewise, and on an X
// server the D-Bus connection Qt opens keeps a read buffer until exit. Full
// stacks for allocations: a fast unwind stops at the first frame of a library
// built without frame pointers, and such a leak would match no library.
extern "C" const char* __asan_default_options() { return "new_delete_type_mismatch=0:fast_unwind_on_malloc=0"; }

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libQt6WebEngineCore.so\nleak:libfontconfig.so\nleak:libdbus-1.so\nleak:libQt6DBus.so\n";
}
