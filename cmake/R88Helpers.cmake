# r88_add_gtest(<name> LABELS <label> SOURCES <file>... [LIBS <lib>...] [ENV <VAR=value>...]
#               [NO_SHARED_PCH])
# One test executable; every test case becomes its own CTest test with the label.
# The environment is applied by running the executable through `cmake -E env`,
# both for test discovery and for the runs: list-valued test properties do not
# survive gtest_discover_tests' deferred discovery.
# The test programs' own code only has to run, not to run fast: a light
# optimisation level halves its compile time against -O2 -g (the code under
# test keeps the build's flags). The sanitizer presets choose their own.
if(CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo")
  set(r88_test_flags_default "-O1 -g1")
else()
  set(r88_test_flags_default "")
endif()
set(R88_TEST_COMPILE_FLAGS "${r88_test_flags_default}" CACHE STRING
    "Compiler flags for the test programs' own sources, after the build's flags")

# r88_test_compile_flags(<target>): the test programs' flags on a target.
function(r88_test_compile_flags target)
  separate_arguments(flags UNIX_COMMAND "${R88_TEST_COMPILE_FLAGS}")
  target_compile_options(${target} PRIVATE ${flags})
endfunction()

function(r88_add_gtest name)
  cmake_parse_arguments(ARG "NO_SHARED_PCH" "" "LABELS;SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE r88_test_common ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  # A precompiled header the compiler turns down would cost the time it saves
  # without a word: say so (an error in the checked builds). Programs built
  # position-independent (Qt's) parse the headers themselves, as do the few
  # of the Windows build, whose platform definitions differ between them.
  if(NOT ARG_NO_SHARED_PCH AND NOT WIN32)
    target_precompile_headers(${name} REUSE_FROM r88_test_common)
  endif()
  r88_test_compile_flags(${name})
  target_compile_options(${name} PRIVATE -Winvalid-pch)
  list(LENGTH ARG_LABELS label_count)
  if(NOT label_count EQUAL 1)
    message(FATAL_ERROR "r88_add_gtest(${name}): give exactly one label")
  endif()
  if(CMAKE_CROSSCOMPILING)
    # One test per program: each run under the emulator starts Wine anew.
    add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
    set_tests_properties(${name} PROPERTIES LABELS ${ARG_LABELS} TIMEOUT 300 ENVIRONMENT "${ARG_ENV}")
    return()
  endif()
  # Their log files stay in the build tree, out of the user's temporary folder
  # (a test's own ENV comes later and wins).
  set(temp_dir "${CMAKE_BINARY_DIR}/tmp")
  file(MAKE_DIRECTORY "${temp_dir}")
  set(wrapper "${CMAKE_COMMAND}" -E env "TMPDIR=${temp_dir}" ${ARG_ENV})
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${wrapper}")
  # Cross-process locks of one test program stay among its own tests: neither
  # another checkout's tests nor the user's own programs can hold them.
  set(runtime_dir "${CMAKE_BINARY_DIR}/test-runtime/${name}")
  file(MAKE_DIRECTORY "${runtime_dir}")
  file(CHMOD "${runtime_dir}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    TEST_PREFIX "${name}."
    PROPERTIES LABELS ${ARG_LABELS} TIMEOUT 120 ENVIRONMENT "XDG_RUNTIME_DIR=${runtime_dir}")
endfunction()

