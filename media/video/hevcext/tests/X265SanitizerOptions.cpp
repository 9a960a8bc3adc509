// The extended x265 is a static library compiled without the thread
// sanitizer: its worker pool (frame threads, wavefront rows, border
// extension beside the intra reference reads) synchronises inside code the
// sanitizer cannot see, so the copies it makes through intercepted calls
// look like races. Reports whose stack lies in x265's namespace are not
// about our code, which the sanitizer still checks.
extern "C" const char* __tsan_default_suppressions() { return "race:x265::*\n"; }

// x265 copies the string options (the worker pools asked for, among others)
// into each encoder's three parameter sets with strdup and frees only one of
// them at close: stock x265's own leak, reported as soon as a test asks for
// a pool size.
extern "C" const char* __lsan_default_suppressions() { return "leak:x265_copy_params\n"; }
