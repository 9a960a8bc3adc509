// libsecret's store leaves a few bytes behind in GIO when the keyring prompt
// it asked for is dismissed (here: no prompter on the test's bus), a leak of
// the library's own, reported at exit of the programs whose tests refuse a
// store. Full stacks for allocations: a fast unwind stops at the first frame
// of GIO, built without frame pointers, and the leak would match no frame.
// Linked into those test programs only (one definition per program).
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

extern "C" const char* __lsan_default_suppressions() { return "leak:secret_password_storev_binary_sync\n"; }
