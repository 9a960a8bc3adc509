// The extended x265 is a static library compiled without the thread
// sanitizer: its worker pool (frame threads, wavefront rows, border
// extension beside the intra reference reads) synchronises inside code the
// sanitizer cannot see, so the copies it makes through intercepted calls
// look like races. Reports whose stack lies in x265's namespace are not
// about our code, which the sanitizer still checks.
extern "C" const char* __tsan_default_suppressions() {
  return "race:x265::*\n";
}
