# Test and benchmark targets. Unit tests carry the label "unit" (run again under
# AddressSanitizer and UndefinedBehaviorSanitizer), end-to-end tests the label "e2e"
# (run again under ThreadSanitizer).
enable_testing()
if(BOARD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
  # One target per label builds every suite of it with the programs they run.
  add_custom_target(unit_tests)
  add_custom_target(e2e_tests)
endif()
if(BOARD_BENCHMARKS)
  find_package(benchmark QUIET)
endif()

set(PROGRAM_DIR ${CMAKE_BINARY_DIR}/bin)
# Test-only programs (fixtures) build here, out of the way of the real ones.
set(FIXTURE_DIR ${CMAKE_BINARY_DIR}/tests/bin)
set(SAMPLE_DATA_DIR /usr/share/doc/opencv-doc/examples/data)
set(CASCADE_DIR /usr/share/opencv4/haarcascades)

# add_test_program(name SOURCES ... LIBS ...): a fixture program the tests run, in FIXTURE_DIR.
function(add_test_program name)
  cmake_parse_arguments(P "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${P_SOURCES})
  target_link_libraries(${name} PRIVATE ${P_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${FIXTURE_DIR})
endfunction()

function(_project_test kind name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  # A suite that needs a library this build lacks (the board's processor build has no
  # image, window or video-capture module, nor X11) is left out.
  foreach(lib ${T_LIBS})
    if(NOT BOARD_HOST_MEDIA AND lib MATCHES "^(opencv_|X11::)" AND NOT TARGET ${lib})
      return()
    endif()
  endforeach()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
  target_compile_definitions(${name} PRIVATE PROGRAM_DIR="${PROGRAM_DIR}" FIXTURE_DIR="${FIXTURE_DIR}"
                                             SAMPLE_DATA_DIR="${SAMPLE_DATA_DIR}" CASCADE_DIR="${CASCADE_DIR}"
                                             SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  # Programs of a build for another processor run under its emulator. Death tests cannot:
  # the emulator aborts a forked child of a threaded process that starts a thread.
  set(filter)
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " emulator)
    target_compile_definitions(${name} PRIVATE PROGRAM_EMULATOR="${emulator}")
    set(filter TEST_FILTER "-*DeathTest.*")
  endif()
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  # A test that hangs fails at its bound instead of holding the whole run (its programs die
  # with it); the bound is far above the slowest test under a sanitizer on two cores.
  gtest_discover_tests(${name} ${filter} PROPERTIES LABELS ${kind} TIMEOUT 900 DISCOVERY_TIMEOUT 120)
  add_dependencies(${kind}_tests ${name})
endfunction()

# add_unit_test(name SOURCES ... LIBS ...)
function(add_unit_test name)
  _project_test(unit ${name} ${ARGN})
endfunction()

# add_e2e_test(name SOURCES ... LIBS ...): drives the program binaries in PROGRAM_DIR and the
# fixtures in FIXTURE_DIR.
function(add_e2e_test name)
  _project_test(e2e ${name} ${ARGN})
endfunction()

# add_project_benchmark(name SOURCES ... LIBS ...)
function(add_project_benchmark name)
  if(NOT benchmark_FOUND)
    return()
  endif()
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark ${OpenCV_LIBS} Threads::Threads)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/bench/support)
  target_compile_definitions(${name} PRIVATE PROGRAM_DIR="${PROGRAM_DIR}" FIXTURE_DIR="${FIXTURE_DIR}"
                                             SAMPLE_DATA_DIR="${SAMPLE_DATA_DIR}" CASCADE_DIR="${CASCADE_DIR}")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()
