// Mesa's software rasteriser runs threads of its own inside the driver and
// compiles shaders with LLVM's JIT; the thread sanitizer sees both without
// instrumentation (they synchronise by their own means). Reports whose
// stacks lie in those libraries are not about this module; everything else
// still reports.
extern "C" const char* __tsan_default_suppressions() {
  return "race:swrast_dri.so\n"
         "called_from_lib:swrast_dri.so\n"
         "deadlock:libLLVM-15.so.1\n"
         "race:libLLVM-15.so.1\n";
}
