// The extended x265 is a static library compiled without the thread
// sanitizer: its worker pool (frame threads, wavefront rows, border
// extension beside the intra reference reads) synchronises inside code the
// sanitizer cannot see, so the copies it makes through intercepted calls
// look like races. Reports whose stack lies in x265's namespace are not
// about our code, which the sanitizer still checks.
extern "C" const char* __tsan_default_suppressions() { return "race:x265::*\n"; }

// Stock x265's own leaks, reported as soon as a test asks for what leaks:
// - it copies the string options (the worker pools asked for, among others)
//   into each encoder's three parameter sets with strdup and frees only one
//   of them at close;
// - the file names parsed into a parameter set (analysis to save or load,
//   the two-pass statistics) are strdup'ed and never freed by param_free;
// - a picture made while CTU information is on gets its per-CTU side arrays
//   at creation, and destroy frees them only if CTU information was copied
//   into that picture.
// x265 keeps no frame pointers, so the allocations are unwound the slow way
// to reach the function that made them.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
extern "C" const char* __lsan_default_suppressions() {
    return "leak:x265_copy_params\n"
           "leak:x265_param_parse\n"
           "leak:x265::Frame::create\n";
}
