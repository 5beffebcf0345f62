# Shared settings and helpers for the three builds.
#
#   BRINDLE_NATIVE  host build: cores only, sanitizers, fuzzers, benchmarks
#   BRINDLE_WIN32   i686 mingw: the deliverables; checked statically
#   BRINDLE_WIN64   x86_64 mingw: same sources; tests run under wine64
#   BRINDLE_WINDOWS either Windows build

set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_C_STANDARD 11)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "" FORCE)
endif()

set(BRINDLE_NATIVE OFF)
set(BRINDLE_WIN32 OFF)
set(BRINDLE_WIN64 OFF)
set(BRINDLE_WINDOWS OFF)
if(WIN32)
  set(BRINDLE_WINDOWS ON)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(BRINDLE_WIN32 ON)
    set(BRINDLE_FLAVOR win32)
  else()
    set(BRINDLE_WIN64 ON)
    set(BRINDLE_FLAVOR win64)
  endif()
else()
  set(BRINDLE_NATIVE ON)
  set(BRINDLE_FLAVOR native)
endif()
message(STATUS "Brindle build flavour: ${BRINDLE_FLAVOR}")

set(BRINDLE_ROOT ${CMAKE_CURRENT_LIST_DIR}/..)
get_filename_component(BRINDLE_ROOT ${BRINDLE_ROOT} ABSOLUTE)

# Executables and DLLs side by side, so that programs find our DLLs under wine.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)

# Test doubles (a fake system library, stand-ins for our own libraries,
# probes) go to a folder of their own, never beside the deliverables: a
# program loads a DLL from its own folder first, so on a user's PC a double
# in bin would be used in place of the real library. Tests find the folder
# in the variable BRINDLE_TEST_DOUBLES_DIR.
set(BRINDLE_TEST_DOUBLES_DIR ${CMAKE_BINARY_DIR}/test-doubles)

# brindle_test_double(<target>...): builds the targets into the doubles'
# folder, and removes a copy that an older build left in bin.
function(brindle_test_double)
  foreach(target ${ARGN})
    set_target_properties(${target} PROPERTIES
      RUNTIME_OUTPUT_DIRECTORY ${BRINDLE_TEST_DOUBLES_DIR}
      LIBRARY_OUTPUT_DIRECTORY ${BRINDLE_TEST_DOUBLES_DIR})
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E rm -f ${CMAKE_BINARY_DIR}/bin/$<TARGET_FILE_NAME:${target}>)
  endforeach()
endfunction()

add_compile_options(-Wall -Wextra)

if(BRINDLE_WINDOWS)
  # Unicode window functions by default; no min/max macros. The Windows XP
  # API level, in both builds: a function or structure member that XP lacks
  # does not compile, and the structures the tests pass have the sizes that
  # ship.
  add_compile_definitions(UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0501 WINVER=0x0501)
  # No mingw runtime DLLs to ship beside ours.
  add_link_options(-static -static-libgcc -static-libstdc++)
  # The thread runtime that -static links in imports GetTickCount64, which
  # XP lacks: every image gets our own (platform/xpruntime). Images that
  # link no C++ runtime (the driver, the self-playing player) set the
  # target property BRINDLE_NO_XP_RUNTIME.
  link_libraries($<$<NOT:$<BOOL:$<TARGET_PROPERTY:BRINDLE_NO_XP_RUNTIME>>>:brindle_xp_runtime>)
  if(BRINDLE_WIN32)
    # Our .def files name stdcall exports undecorated (FATOpen, not FATOpen@4).
    add_link_options(-Wl,--enable-stdcall-fixup)
    # Floating point on SSE2 rather than mingw's default x87: the decoders
    # that ship then compute (and round) as the x86_64 builds that the tests
    # run, and several times faster.
    add_compile_options(-msse2 -mfpmath=sse)
  endif()
  # Tests run through wine64 with a prefix of the build's own.
  if(BRINDLE_WIN64)
    set(BRINDLE_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${BRINDLE_ROOT}/scripts/wine-run)
  endif()
else()
  option(BRINDLE_SANITIZE "Build native code with ASan and UBSan" ON)
  if(BRINDLE_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
  endif()
endif()

enable_testing()

# GoogleTest from Debian's source package, built with this build's compiler.
if(NOT BRINDLE_WIN32)
  set(BRINDLE_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(${BRINDLE_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
endif()

if(BRINDLE_NATIVE)
  find_package(benchmark QUIET)
  find_package(PkgConfig QUIET)
  if(PkgConfig_FOUND)
    pkg_check_modules(MPG123 QUIET IMPORTED_TARGET libmpg123)
  endif()
endif()

# brindle_test(<name> SOURCES ... [LIBS ...] [LOCALE ja|ko] [NATIVE] [WINE] [ENV k=v ...] [LAUNCHER cmd ...])
#
# One test executable = one ctest entry (every wine process costs a second or
# two to start). NATIVE: built and run in the native build. WINE: built and run
# in the win64 build under wine. With neither, both. The win32 build compiles
# no tests: it cannot run them here.
# LOCALE chooses the ANSI code page that wine sees: ja = 932, ko = 949.
# LAUNCHER: a command put in front of the test program (and its emulator).
function(brindle_test name)
  cmake_parse_arguments(T "NATIVE;WINE" "LOCALE;TIMEOUT" "SOURCES;LIBS;ENV;ARGS;LAUNCHER" ${ARGN})
  if(NOT T_NATIVE AND NOT T_WINE)
    set(T_NATIVE ON)
    set(T_WINE ON)
  endif()
  if(BRINDLE_WIN32)
    return()
  endif()
  if(BRINDLE_NATIVE AND NOT T_NATIVE)
    return()
  endif()
  if(BRINDLE_WIN64 AND NOT T_WINE)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(BRINDLE_WINDOWS)
    # Tests keep a console even when they open windows.
    target_link_options(${name} PRIVATE -mconsole)
  endif()
  brindle_test_command(command ${name} ${T_ARGS})
  add_test(NAME ${name} COMMAND ${T_LAUNCHER} ${command} WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  set(env ${T_ENV} "BRINDLE_SOURCE_DIR=${BRINDLE_ROOT}" "BRINDLE_BINARY_DIR=${CMAKE_BINARY_DIR}"
      "BRINDLE_TEST_DOUBLES_DIR=${BRINDLE_TEST_DOUBLES_DIR}")
  if(BRINDLE_WIN64)
    brindle_wine_environment(wine_env ${T_LOCALE})
    list(APPEND env ${wine_env})
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" TIMEOUT ${T_TIMEOUT})
  brindle_needs_program_folder(${name})
endfunction()

# brindle_wine_environment(<var> [ja|ko]): what a test under wine finds in
# its environment: the build's wine prefix, no debug output, and the locale
# whose ANSI code page wine gives the programs (ja = 932, ko = 949).
function(brindle_wine_environment var)
  set(env "WINEPREFIX=${BRINDLE_WINEPREFIX}" "WINEDEBUG=-all")
  set(locale "${ARGN}")
  if(locale STREQUAL "ja")
    list(APPEND env "LANG=ja_JP.UTF-8" "LC_ALL=ja_JP.UTF-8")
  elseif(locale STREQUAL "ko")
    list(APPEND env "LANG=ko_KR.UTF-8" "LC_ALL=ko_KR.UTF-8")
  else()
    list(APPEND env "LANG=C.UTF-8" "LC_ALL=C.UTF-8")
  endif()
  set(${var} ${env} PARENT_SCOPE)
endfunction()

# brindle_test_command(<var> <target> [args...]): the command line that runs
# the test program <target>. The program's exit status is not enough, in
# either build: under wine a crash can end with status 0, and natively a
# test that calls exit(0) part-way does. The runner (scripts/wine-run,
# scripts/native-run) adds a GoogleTest report and passes the run only when
# the program wrote it, with no failure, and (under wine) wine reported no
# unhandled exception. A test program that hangs is stopped a little before
# its test's TIMEOUT, with a line that says so (brindle_runner_time_limits).
function(brindle_test_command var target)
  brindle_runner_time_limits()
  set(${var} ${BRINDLE_RUNNER} --gtest $<TARGET_FILE:${target}> ${ARGN} PARENT_SCOPE)
endfunction()

# The runner in front of every test program and corpus replay.
if(BRINDLE_WIN64)
  set(BRINDLE_RUNNER ${BRINDLE_ROOT}/scripts/wine-run)
else()
  set(BRINDLE_RUNNER ${BRINDLE_ROOT}/scripts/native-run)
endif()

# brindle_runner_time_limits(): ctest ends a test that runs out of time by
# killing it, without a word, and the runner with it. So every test of the
# calling folder finds its TIMEOUT in BRINDLE_TEST_TIMEOUT, and a runner
# stops a program that is still running a little before then, saying which
# program hung and for how long, and tidying up. Set at the end of the
# folder, after every TIMEOUT has been given.
function(brindle_runner_time_limits)
  get_property(done DIRECTORY PROPERTY BRINDLE_RUNNER_TIME_LIMITS)
  if(NOT done)
    set_property(DIRECTORY PROPERTY BRINDLE_RUNNER_TIME_LIMITS ON)
    cmake_language(DEFER CALL brindle_pass_time_limits)
  endif()
endfunction()

function(brindle_pass_time_limits)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test IN LISTS tests)
    get_test_property(${test} TIMEOUT timeout)
    if(timeout)
      set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT "BRINDLE_TEST_TIMEOUT=${timeout}")
    endif()
  endforeach()
endfunction()

# brindle_host_test(<name> COMMAND ...): a check that runs on the host in any
# build (for example a script reading a PE export table).
function(brindle_host_test name)
  cmake_parse_arguments(T "" "" "COMMAND;ENV" ${ARGN})
  add_test(NAME ${name} COMMAND ${T_COMMAND})
  if(T_ENV)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${T_ENV}")
  endif()
  brindle_needs_program_folder(${name})
endfunction()

# brindle_check_exports(<target> <expected-file>)
#
# In the win32 build, compares the DLL's export table (read with objdump)
# with a list of expected exports, one per line:
#   <name>               the name is exported, undecorated
#   @<ordinal> <name>    ... at that ordinal
#   <name> = <other>     both names are exported on one entry point
# Lines starting with # are comments. No other export may appear.
function(brindle_check_exports target expected)
  if(NOT BRINDLE_WIN32)
    return()
  endif()
  get_filename_component(expected ${expected} ABSOLUTE)
  add_test(NAME exports_${target}
           COMMAND python3 ${BRINDLE_ROOT}/scripts/check-exports
                   --objdump ${BRINDLE_OBJDUMP} --expect ${expected} $<TARGET_FILE:${target}>)
endfunction()

# brindle_check_size(<target> <bytes>): the win32 file must be exactly this long.
function(brindle_check_size target bytes)
  if(NOT BRINDLE_WIN32)
    return()
  endif()
  add_test(NAME size_${target}
           COMMAND python3 ${BRINDLE_ROOT}/scripts/check-exports --size ${bytes} $<TARGET_FILE:${target}>)
endfunction()

# brindle_split_debug(<target>): the Windows file is shipped without its
# debug information and symbols; they are kept in debug/<file>.debug in the
# build folder, which the file names (GNU debug link) so that a debugger
# pointed at that folder finds them.
function(brindle_split_debug target)
  if(NOT BRINDLE_WINDOWS)
    return()
  endif()
  set(debug_file ${CMAKE_BINARY_DIR}/debug/$<TARGET_FILE_NAME:${target}>.debug)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/debug
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:${target}> ${debug_file}
    COMMAND ${CMAKE_OBJCOPY} --strip-all --add-gnu-debuglink=${debug_file} $<TARGET_FILE:${target}>
    VERBATIM)
endfunction()

# brindle_dll(<name> DEF <file.def> SOURCES ... [LIBS ...])
# A shared library of ours: named exactly <name>.dll (no lib prefix), exports
# only what its .def file names, import library beside it for our own links.
function(brindle_dll name)
  cmake_parse_arguments(D "" "DEF" "SOURCES;LIBS" ${ARGN})
  add_library(${name} SHARED ${D_SOURCES} ${D_DEF})
  set_target_properties(${name} PROPERTIES PREFIX "" OUTPUT_NAME ${name})
  if(D_LIBS)
    target_link_libraries(${name} PRIVATE ${D_LIBS})
  endif()
  if(BRINDLE_WIN32 AND D_DEF)
    # Callers refer to decorated stdcall names; see scripts/make-implib.
    get_filename_component(def ${D_DEF} ABSOLUTE)
    add_custom_command(TARGET ${name} POST_BUILD
      COMMAND python3 ${BRINDLE_ROOT}/scripts/make-implib
              --nm i686-w64-mingw32-nm --dlltool i686-w64-mingw32-dlltool
              --def ${def} --dll ${name}.dll --out $<TARGET_LINKER_FILE:${name}>
              $<TARGET_OBJECTS:${name}>
      COMMAND_EXPAND_LISTS VERBATIM)
  endif()
  brindle_split_debug(${name})
endfunction()

# The fuzz build: a native build whose compiler has libFuzzer (clang:
# CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja). Everything in it is
# compiled with the fuzzer's coverage instrumentation, so that a fuzzer learns
# from the edges of the libraries it calls, not only from its own entry.
if(BRINDLE_NATIVE)
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_FLAGS -fsanitize=fuzzer)
  set(CMAKE_REQUIRED_LINK_OPTIONS -fsanitize=fuzzer)
  check_cxx_source_compiles(
    "#include <stdint.h>\n#include <stddef.h>\nextern \"C\" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }"
    BRINDLE_HAVE_LIBFUZZER)
  unset(CMAKE_REQUIRED_FLAGS)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
  if(BRINDLE_HAVE_LIBFUZZER)
    add_compile_options(-fsanitize=fuzzer-no-link)
    add_link_options(-fsanitize=fuzzer-no-link)
  endif()
endif()

# brindle_fuzzer(<name> SOURCES ... [LIBS ...] [SLOW] [WINE])
# A libFuzzer target (an entry LLVMFuzzerTestOneInput in SOURCES). In the fuzz
# build it is the fuzzer, run by hand (scripts/fuzz). In every other native
# build the same sources are linked with a main of ours that runs the entry
# once over each file of the target's seed corpus, tests/corpus/<name>/, and
# ctest replays that corpus (<name>_corpus) under the sanitizers: inputs
# that once crashed, kept there, stay mended.
# Every native build lists its fuzz targets in fuzz-targets.txt, one a line;
# SLOW marks one that runs only a few dozen inputs a second under the
# sanitizers ("<name> slow"): scripts/fuzz also runs it from a build without
# them. WINE: the win64 build replays the corpus as well, under wine (for a
# reader of Windows code; call it only in the builds that compile it).
function(brindle_fuzzer name)
  cmake_parse_arguments(F "SLOW;WINE" "" "SOURCES;LIBS" ${ARGN})
  set(corpus ${BRINDLE_ROOT}/tests/corpus/${name})
  if(BRINDLE_WIN64 AND F_WINE)
    add_executable(${name} ${F_SOURCES} ${BRINDLE_ROOT}/tests/harness/fuzz_replay_main.cpp)
    target_link_libraries(${name} PRIVATE ${F_LIBS})
    target_link_options(${name} PRIVATE -mconsole)
    if(EXISTS ${corpus})
      brindle_fuzz_replay_command(replay ${name} ${corpus})
      add_test(NAME ${name}_corpus COMMAND ${replay} WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
      brindle_wine_environment(env)
      set_tests_properties(${name}_corpus PROPERTIES TIMEOUT 600 ENVIRONMENT "${env}")
      brindle_needs_program_folder(${name}_corpus)
    endif()
    return()
  endif()
  if(NOT BRINDLE_NATIVE)
    return()
  endif()
  if(F_SLOW)
    set_property(GLOBAL APPEND PROPERTY BRINDLE_FUZZ_TARGETS "${name} slow")
  else()
    set_property(GLOBAL APPEND PROPERTY BRINDLE_FUZZ_TARGETS "${name}")
  endif()
  if(BRINDLE_HAVE_LIBFUZZER)
    add_executable(${name} ${F_SOURCES})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    # The fuzzer's own replay; the runner tidies up after a crash.
    brindle_runner_time_limits()
    set(replay ${BRINDLE_RUNNER} $<TARGET_FILE:${name}> -runs=0 ${corpus})
  else()
    add_executable(${name} ${F_SOURCES} ${BRINDLE_ROOT}/tests/harness/fuzz_replay_main.cpp)
    brindle_fuzz_replay_command(replay ${name} ${corpus})
  endif()
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  if(EXISTS ${corpus})
    add_test(NAME ${name}_corpus COMMAND ${replay} WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
    set_tests_properties(${name}_corpus PROPERTIES TIMEOUT 600)
  endif()
endfunction()

# brindle_fuzz_replay_command(<var> <target> <inputs>...): the command line
# that replays inputs (files or folders) through a fuzz target linked with
# tests/harness/fuzz_replay_main.cpp. The replay passes only when it said, at
# its end, that it replayed them all, and (under wine) wine reported no
# unhandled exception (scripts/wine-run, scripts/native-run).
function(brindle_fuzz_replay_command var target)
  brindle_runner_time_limits()
  set(${var} ${BRINDLE_RUNNER} --end-line "^replayed [0-9]+ inputs$" $<TARGET_FILE:${target}> ${ARGN} PARENT_SCOPE)
endfunction()

function(brindle_write_fuzz_targets)
  get_property(targets GLOBAL PROPERTY BRINDLE_FUZZ_TARGETS)
  list(SORT targets)
  list(JOIN targets "\n" text)
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/fuzz-targets.txt CONTENT "${text}\n" @ONLY)
endfunction()
if(BRINDLE_NATIVE)
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL brindle_write_fuzz_targets)
endif()

# The program folder of the tests. In the win64 build the tests start the
# programs from the build's bin folder; a first test empties it of
# everything the build did not make (settings, working files, caches left by
# a person's runs or by a run that was killed), and every test waits for it.
# Tests that need a folder of their very own take a copy of it
# (tests/harness/program_folder.py). The programs find the simulated
# player's transport, which is not among them, in the system folder of the
# tests' wine prefix, where a player's software installs its own: a second
# first test links it there from the doubles' folder. In the win32 build bin
# is the folder that ships: emptied the same way before it is checked.
#
# brindle_needs_program_folder(<test>): the test runs after the emptying.
# brindle_test and brindle_host_test call it; so does any other test that
# starts a program. It holds even when the caller later sets the test's
# FIXTURES_REQUIRED (the property is extended at the end of the folder).
function(brindle_needs_program_folder test)
  if(BRINDLE_WINDOWS)
    cmake_language(EVAL CODE
      "cmake_language(DEFER CALL set_property TEST [[${test}]] APPEND PROPERTY FIXTURES_REQUIRED program_folder)")
  endif()
endfunction()

# brindle_program_folder_test(): the tests that prepare the folder, once.
function(brindle_program_folder_test)
  if(BRINDLE_WINDOWS)
    add_test(NAME program_folder_clean
             COMMAND python3 ${BRINDLE_ROOT}/tests/harness/program_folder.py clean ${CMAKE_BINARY_DIR}/bin)
    set_tests_properties(program_folder_clean PROPERTIES FIXTURES_SETUP program_folder)
  endif()
  if(BRINDLE_WIN64)
    add_test(NAME simulated_transport_installed
             COMMAND python3 ${BRINDLE_ROOT}/tests/harness/program_folder.py transport
                     ${BRINDLE_WINEPREFIX} ${BRINDLE_TEST_DOUBLES_DIR}/Parvex.dll)
    set_tests_properties(simulated_transport_installed PROPERTIES FIXTURES_SETUP program_folder)
  endif()
endfunction()
