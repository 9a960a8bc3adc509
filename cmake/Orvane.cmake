# Helpers shared by every module's CMakeLists.txt, so that targets are declared
# one way across the tree.
#
#   orvane_library(<name> SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
#   orvane_test(<name> [THREADS] [SERIAL] [ALONE] SOURCES ... [DEPS ...] [LABELS ...])
#       THREADS: the module runs threads of its own; the thread-sanitizer pass
#       (scripts/sanitize thread) builds and runs every such test program.
#       SERIAL: the program's tests run one at a time, with cores kept free
#       beside them (see below). ALONE: with no other test beside them.
#   orvane_executable(<name> SOURCES ... [DEPS ...])
#   orvane_bench(<name> SOURCES ... [DEPS ...])
#   orvane_fuzz(<name> SOURCES ... [DEPS ...] [CORPUS dir])
#
# Headers are included by their path from the top of the tree
# ("platform/dispatch/Dispatch.h"); generated files by their path from the
# top of the build tree.

set(ORVANE_WARNINGS -Wall -Wextra)

# The downlink and the folders it plays through (from the top of the tree).
# The fuzz build leaves their downcasts and member calls without the
# dynamic-type check (ORVANE_FUZZ_NO_VPTR below says why); their test
# programs (pointer_checked_tests) are what the tree sanitized for undefined
# behaviour alone builds and checks (scripts/sanitize undefined).
set(ORVANE_POINTER_CHECKED_FOLDERS
    media/transport/downlink/
    media/transport/videoplay/
    media/transport/jitter/
    media/transport/playout/
    media/transport/sync/)

if(ORVANE_SANITIZE)
  string(REPLACE "," ";" _san_list "${ORVANE_SANITIZE}")
  set(ORVANE_SAN_FLAGS "-fsanitize=${ORVANE_SANITIZE}" -fno-omit-frame-pointer)
  if("undefined" IN_LIST _san_list AND "address" IN_LIST _san_list)
    # Left out: the checks that write a descriptor for nearly every pointer
    # use (vptr, null, alignment, pointer-overflow). AddressSanitizer pads and
    # registers each descriptor as a global of its own, which made each app
    # test program 600 MB and the tree larger than a CI machine's disk. A null
    # or wild dereference still stops the program under AddressSanitizer; the
    # arithmetic, shift, bounds, enum and cast checks stay. The tree
    # sanitized for undefined behaviour alone keeps those four.
    list(APPEND ORVANE_SAN_FLAGS -fno-sanitize=vptr,null,alignment,pointer-overflow)
  endif()
  if("undefined" IN_LIST _san_list)
    # GCC's "undefined" leaves out float-cast-overflow (a double beyond the
    # integer it is converted to, such as 1e30 read from a file into an
    # unsigned); it is named on its own, and stops the program as the rest do.
    # Without AddressSanitizer (scripts/sanitize undefined: the
    # pointer_checked_tests programs) the pointer checks stay: a null,
    # misaligned or overflowing pointer, and an object used as a class it is
    # not (a downcast to the wrong type, a member call on it), stop the
    # program. They cannot join the thread sanitizer: GCC's dynamic-type
    # check probes memory through a pipe of its own, which ThreadSanitizer
    # reports as a race between any two threads that check.
    list(APPEND ORVANE_SAN_FLAGS -fsanitize=float-cast-overflow -fno-sanitize-recover=undefined,float-cast-overflow)
  endif()
  add_compile_options(${ORVANE_SAN_FLAGS})
  add_link_options(${ORVANE_SAN_FLAGS})
endif()

# Debug information is compressed in the linked programs: each test program
# links most of the tree, and its line tables would otherwise be written again
# in every one of them.
add_link_options(-Wl,--compress-debug-sections=zlib)

# The linker: LLVM's lld by default. An application test program links some
# 270 archives; the GNU linker took 9-12 s of one core for each (most of it
# compressing the debug sections on one thread), lld about 3 s, and the tree
# has some 200 programs to link in each build. -DORVANE_LINKER= keeps the
# compiler's default linker; a linker the compiler cannot use is left out
# with a note.
set(ORVANE_LINKER "lld" CACHE STRING "Linker for -fuse-ld= (lld, mold, gold, bfd; empty: the compiler's default)")
if(ORVANE_LINKER)
  include(CheckLinkerFlag)
  check_linker_flag(CXX "-fuse-ld=${ORVANE_LINKER}" ORVANE_LINKER_WORKS_${ORVANE_LINKER})
  if(ORVANE_LINKER_WORKS_${ORVANE_LINKER})
    add_link_options(-fuse-ld=${ORVANE_LINKER})
  else()
    message(STATUS "Linker ${ORVANE_LINKER} does not work with ${CMAKE_CXX_COMPILER}: the default linker links")
  endif()
endif()

if(ORVANE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "ORVANE_FUZZ needs clang (CC=clang CXX=clang++)")
  endif()
  # Undefined behaviour stops a fuzz run like a memory fault. Pointer
  # overflow alone stays recoverable in the code so that its one report
  # from a system header can be suppressed by name (fuzz/ubsan.supp); the
  # runs set halt_on_error, so every other report of it stops them too.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fsanitize-recover=pointer-overflow -fno-omit-frame-pointer)
  # No hook on indirect calls: libFuzzer keeps what it is told of them only
  # in its value-profile map, which no run reads (no -use_value_profile), and
  # the hook on every virtual call was 1.3 % of the downlink stream's time.
  # The edges around each call stay counted.
  add_compile_options(-fno-sanitize-coverage=indirect-calls)
  # Third-party headers the targets spend their time in, left without
  # coverage feedback (the file says which and why). Neither ninja nor
  # ccache reads the file given to the compiler, so an edit of it rebuilt
  # nothing, and a cached object made under the old list was taken as it
  # was: the compiler gets a copy named after the list's digest, and an edit
  # configures the tree again.
  foreach(_list IN ITEMS ignore ignore-std)
    file(MD5 ${PROJECT_SOURCE_DIR}/fuzz/coverage-${_list}.txt _md5)
    string(REPLACE "-" "_" _var "_orvane_cov_${_list}")
    set(${_var} ${PROJECT_BINARY_DIR}/coverage-${_list}-${_md5}.txt)
    configure_file(${PROJECT_SOURCE_DIR}/fuzz/coverage-${_list}.txt ${${_var}} COPYONLY)
  endforeach()
  add_compile_options(-fsanitize-coverage-ignorelist=${_orvane_cov_ignore})
  # The standard library's functions are left untraced in the files of
  # these folders only (fuzz/coverage-ignore-std.txt says why): the list
  # goes by function name, and elsewhere our own code inlined into them
  # (lambdas run through std::function, predicates of algorithms) lost its
  # counters with them.
  set(ORVANE_FUZZ_STD_UNTRACED ${ORVANE_POINTER_CHECKED_FOLDERS} fuzz/media_transport_downlink/)
  set(ORVANE_FUZZ_STD_IGNORELIST ${_orvane_cov_ignore_std})
  add_link_options(-fsanitize=address,undefined)
  # Files (from the top of the tree) whose edges guide the search but whose
  # comparisons do not: the downlink's resend bookkeeping walks its queues
  # comparing the stamps and numbers it stored with the clock and with each
  # other, every pass whatever the input; those traced comparisons were
  # 4.7 % of the downlink stream's time. Their branches stay counted. Without
  # their comparisons, what 20-s runs of the downlink stream and of the
  # engine's two targets that hold a downlink kept reached as much of the
  # fully traced build as before (counted with it).
  set(ORVANE_FUZZ_NO_TRACE_CMP
      media/transport/downlink/video/DownlinkResender.cpp
      media/transport/downlink/video/ResendReqHelper.cpp)
  # Folders (from the top of the tree) whose files the fuzz build compiles
  # without the dynamic-type check on member calls and downcasts. The check
  # compares a hash of the object's type with a slot of a process-wide cache
  # at every call through a pointer to a class with a virtual table, and the
  # coverage pass traces that comparison like our own: a type hash the
  # fuzzer took for a value from the input, 8 % of the downlink stream's
  # time, and the cache's hit-or-miss branches counted as features. Without
  # it the stream ran 1.3 times the inputs, and what 20-s runs kept reached
  # as much of the build that keeps it (counted with it) in the seven targets
  # that hold these folders: the four downlink targets, the video play
  # messages and the engine's service pushes and publish-and-play. Freed
  # and wild objects still stop a run under AddressSanitizer, as in the
  # sanitized test trees, which leave this check out everywhere.
  set(ORVANE_FUZZ_NO_VPTR ${ORVANE_POINTER_CHECKED_FOLDERS})
endif()

# The fuzz build's files listed in ORVANE_FUZZ_NO_TRACE_CMP among `sources`
# (relative to the calling folder) lose their comparison tracing, those
# under a folder of ORVANE_FUZZ_NO_VPTR the dynamic-type check, and those
# under a folder of ORVANE_FUZZ_STD_UNTRACED the standard library's coverage.
function(_orvane_fuzz_trace_cmp sources)
  if(NOT ORVANE_FUZZ)
    return()
  endif()
  foreach(src IN LISTS sources)
    get_filename_component(_abs "${src}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    file(RELATIVE_PATH _rel "${PROJECT_SOURCE_DIR}" "${_abs}")
    if(_rel IN_LIST ORVANE_FUZZ_NO_TRACE_CMP)
      set_property(SOURCE "${src}" APPEND PROPERTY COMPILE_OPTIONS -fno-sanitize-coverage=trace-cmp)
    endif()
    foreach(_dir IN LISTS ORVANE_FUZZ_NO_VPTR)
      string(FIND "${_rel}" "${_dir}" _at)
      if(_at EQUAL 0)
        set_property(SOURCE "${src}" APPEND PROPERTY COMPILE_OPTIONS -fno-sanitize=vptr)
      endif()
    endforeach()
    foreach(_dir IN LISTS ORVANE_FUZZ_STD_UNTRACED)
      string(FIND "${_rel}" "${_dir}" _at)
      if(_at EQUAL 0)
        set_property(SOURCE "${src}" APPEND PROPERTY COMPILE_OPTIONS
                     -fsanitize-coverage-ignorelist=${ORVANE_FUZZ_STD_IGNORELIST})
      endif()
    endforeach()
  endforeach()
endfunction()

function(_orvane_common target)
  target_compile_options(${target} PRIVATE ${ORVANE_WARNINGS})
  target_include_directories(${target} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
    $<BUILD_INTERFACE:${PROJECT_BINARY_DIR}>)
endfunction()

function(orvane_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  _orvane_common(${name})
  _orvane_fuzz_trace_cmp("${A_SOURCES}")
  target_link_libraries(${name} PUBLIC ${A_DEPS} Threads::Threads PRIVATE ${A_PRIVATE_DEPS})
endfunction()

function(orvane_executable name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  _orvane_common(${name})
  target_link_libraries(${name} PRIVATE ${A_DEPS} Threads::Threads)
endfunction()

# A test program's own sources compile one level below the tree's: their
# code runs once to check, not to be timed (bench/ times), and the test
# programs' objects were some three quarters of the tree's compile time.
# -O1 instead of -O2 takes a fifth off each such file (a quarter off the
# heaviest); under AddressSanitizer -Og instead of -O1 a quarter, while the
# tests' own loops (an echo test's correlation search) keep -O1's speed,
# which -O0 would have quartered. The libraries under test keep the tree's
# level, and so does the thread sanitizer's tree.
function(orvane_test_sources_level target)
  set(_level)
  if(NOT ORVANE_SANITIZE)
    set(_level -O1)
  elseif(ORVANE_SANITIZE MATCHES "address")
    set(_level -Og)
  endif()
  if(_level)
    target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:${_level}>)
  endif()
endfunction()

function(orvane_test name)
  if(NOT ORVANE_TESTS OR ORVANE_FUZZ)
    return()
  endif()
  # TIMEOUT: seconds a test of the program may take (300 unless given).
  cmake_parse_arguments(A "THREADS;SERIAL;ALONE" "TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  add_executable(${name} ${A_SOURCES})
  _orvane_common(${name})
  orvane_test_sources_level(${name})
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gmock GTest::gtest_main Threads::Threads)
  if(A_THREADS)
    set_property(GLOBAL APPEND PROPERTY ORVANE_THREADED_TESTS ${name})
  endif()
  file(RELATIVE_PATH _rel "${PROJECT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}")
  foreach(_dir IN LISTS ORVANE_POINTER_CHECKED_FOLDERS)
    string(FIND "${_rel}/" "${_dir}" _at)
    if(_at EQUAL 0)
      set_property(GLOBAL APPEND PROPERTY ORVANE_POINTER_CHECKED_TESTS ${name})
    endif()
  endforeach()
  # Test names carry their module ("platform_dispatch:DispatchSync.X"), so
  # `ctest -R platform_dispatch:` picks one module's tests.
  string(REGEX REPLACE "^orvane_" "" _prefix "${name}")
  string(REGEX REPLACE "_tests$" "" _prefix "${_prefix}")
  # SERIAL: real-time tests (audio played on a clock, a desktop on a private
  # X server) that a fully loaded machine would starve. One program's tests
  # run one at a time (a lock named after it); at most six such tests run
  # at once, each taking one of the six slots of the "realtime" pool
  # (cmake/ctest-resources.json) and two of ctest's processor slots, so the
  # rest of the run goes on beside them with cores left over for theirs.
  # They start first (a cost above any test's seconds) so that their chains
  # run beside the other tests rather than after them; measured costs of a
  # previous run (Testing/Temporary/CTestCostData.txt) take the cost's place.
  # Before, each took four processor slots: four of them filled all sixteen,
  # and in a fresh tree, where they all start first, the first half hour of
  # the run was those chains alone with the machine's load at one.
  set(_serial)
  if(A_SERIAL)
    set(_serial RESOURCE_LOCK ${name} RESOURCE_GROUPS "realtime:1" PROCESSORS 2 COST 100000)
  endif()
  # ALONE: real-time rows whose measure is the gaps a starved device makes;
  # nothing else runs beside them.
  if(A_ALONE)
    set(_serial RUN_SERIAL TRUE COST 100000)
  endif()
  # No test talks to a desktop session bus, and one started on demand for a
  # private X display can stall Qt's accessibility bridge at the first
  # widget for good: every test is given a bus address that fails at once.
  gtest_discover_tests(${name}
    TEST_PREFIX "${_prefix}:"
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${A_TIMEOUT}
      ENVIRONMENT "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/orvane-no-session-bus"
      ${_serial} LABELS "${A_LABELS}")
endfunction()

function(orvane_bench name)
  if(NOT ORVANE_BENCH)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${A_SOURCES})
  _orvane_common(${name})
  target_link_libraries(${name} PRIVATE ${A_DEPS} benchmark::benchmark_main Threads::Threads)
endfunction()

function(orvane_fuzz name)
  if(NOT ORVANE_FUZZ)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  _orvane_common(${name})
  _orvane_fuzz_trace_cmp("${A_SOURCES}")
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${A_DEPS} Threads::Threads)
  set_property(GLOBAL APPEND PROPERTY ORVANE_FUZZ_TARGETS ${name})
endfunction()

# Whether a module folder takes part in this build tree. ORVANE_SKIP lists
# folders (prefixes from the top of the tree) to leave out, so one module can
# be configured and built while another is half-written.
function(orvane_module_enabled dir out)
  set(_on TRUE)
  foreach(skip IN LISTS ORVANE_SKIP)
    if(dir STREQUAL skip OR dir MATCHES "^${skip}/")
      set(_on FALSE)
    endif()
  endforeach()
  set(${out} ${_on} PARENT_SCOPE)
endfunction()

# With ORVANE_SKIP set, a target that links (or waits on) a target of a
# folder left out cannot build; it is left out as well, and so is whatever
# depends on it in turn: out of the default build, its tests out of ctest,
# and out of the aggregate targets (threaded_tests, fuzz_all), which take
# their lists through orvane_drop_left_out(). The configure lists what was
# left out and for which missing target.
function(_orvane_targets_in dir out)
  get_property(_t DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(_subs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS _subs)
    _orvane_targets_in("${sub}" _more)
    list(APPEND _t ${_more})
  endforeach()
  set(${out} ${_t} PARENT_SCOPE)
endfunction()

# The tree's own targets a target needs: what it links (its own and its
# interface's, which a static library's private links join as
# $<LINK_ONLY:...>) and what it was made to wait on.
function(_orvane_needs target out)
  set(_needs)
  foreach(prop LINK_LIBRARIES INTERFACE_LINK_LIBRARIES MANUALLY_ADDED_DEPENDENCIES)
    get_target_property(_v ${target} ${prop})
    if(_v)
      foreach(item IN LISTS _v)
        string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
        # A target's automoc step exists only once the tree is generated:
        # waiting on it is needing the target.
        string(REGEX REPLACE "_autogen$" "" item "${item}")
        if(item MATCHES "^[Oo]rvane[A-Za-z0-9_]*$")
          list(APPEND _needs ${item})
        endif()
      endforeach()
    endif()
  endforeach()
  set(${out} ${_needs} PARENT_SCOPE)
endfunction()

function(orvane_leave_out_dependents)
  if(NOT ORVANE_SKIP)
    return()
  endif()
  _orvane_targets_in("${PROJECT_SOURCE_DIR}" _all)
  get_property(_out GLOBAL PROPERTY ORVANE_LEFT_OUT)
  set(_changed TRUE)
  while(_changed)
    set(_changed FALSE)
    foreach(t IN LISTS _all)
      if(t IN_LIST _out)
        continue()
      endif()
      _orvane_needs(${t} _needs)
      foreach(n IN LISTS _needs)
        if(NOT TARGET ${n} OR n IN_LIST _out)
          list(APPEND _out ${t})
          set(_changed TRUE)
          if(NOT TARGET ${n})
            message(STATUS "ORVANE_SKIP: leaving out ${t} (needs ${n}, not in this tree)")
          else()
            message(STATUS "ORVANE_SKIP: leaving out ${t} (needs ${n}, left out)")
          endif()
          get_target_property(_dir ${t} BINARY_DIR)
          set_property(TARGET ${t} PROPERTY EXCLUDE_FROM_ALL TRUE)
          # Its discovered tests (gtest_discover_tests names its include
          # file after the program).
          get_property(_inc DIRECTORY "${_dir}" PROPERTY TEST_INCLUDE_FILES)
          list(FILTER _inc EXCLUDE REGEX "/${t}\\[[0-9]+\\]_include\\.cmake$")
          set_property(DIRECTORY "${_dir}" PROPERTY TEST_INCLUDE_FILES ${_inc})
          break()
        endif()
      endforeach()
    endforeach()
  endwhile()
  set_property(GLOBAL PROPERTY ORVANE_LEFT_OUT ${_out})
endfunction()

function(orvane_drop_left_out listvar)
  get_property(_out GLOBAL PROPERTY ORVANE_LEFT_OUT)
  set(_kept ${${listvar}})
  if(_out)
    list(REMOVE_ITEM _kept ${_out})
  endif()
  set(${listvar} ${_kept} PARENT_SCOPE)
endfunction()

# An aggregate target that builds the programs gathered in a global property
# (threaded_tests, pointer_checked_tests, fuzz_all), those left out aside.
function(orvane_gathered_target target property)
  get_property(_gathered GLOBAL PROPERTY ${property})
  orvane_drop_left_out(_gathered)
  add_custom_target(${target})
  if(_gathered)
    add_dependencies(${target} ${_gathered})
  endif()
endfunction()
