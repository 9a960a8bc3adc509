// Chromium inside Qt WebEngine frees some objects through a base type of
// another size and keeps some allocations until the process ends; the
// sanitizer builds would stop on both in code that is not ours, so this one
// program tells them not to. Fontconfig keeps its cache likewise.
extern "C" const char* __asan_default_options() { return "new_delete_type_mismatch=0"; }

extern "C" const char* __lsan_default_suppressions() { return "leak:libQt6WebEngineCore.so\nleak:libfontconfig.so\n"; }
