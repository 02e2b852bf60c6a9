# Helpers for tests, benchmarks and fuzz targets.
#
#   bxp_add_test(NAME name SOURCES ... [LIBS ...] [DEPENDS target...] [LOCK resource...] [TIMEOUT s]
#                [GUI | DESKTOP] [SANITIZED] [TSAN])
#   bxp_add_test_program(NAME name SOURCES ... [LIBS ...])
#   bxp_add_bench(NAME name SOURCES ... [LIBS ...])
#   bxp_add_fuzz(NAME name SOURCES ... [LIBS ...])
#
# Tests are GoogleTest binaries in <build>/tests, registered one ctest entry per test case, and
# one more, <name>.whole (label `whole`), that runs the program whole in one process, its cases
# shuffled, as the program itself runs everything in one process: a case that passes only alone
# fails there. The order's seed comes from the clock, so each run tries another order; gtest
# prints it ("Randomizing tests' orders with a seed of N"), and GTEST_RANDOM_SEED=N ctest -R
# '^<name>[.]whole$' runs that order again. `ctest -L whole` runs the whole programs alone,
# `ctest -LE whole` the cases alone.
# DEPENDS names targets the test needs built first (a tool, the database, a test program).
# A test program is a helper that tests start (a child process, a probe), in <build>/tests; in a
# side tree (fuzz, TSan) it is built only for the tests there that name it in DEPENDS.
# LOCK names a resource (a fixed port, a peer) that tests holding it never share at once.
# GUI tests run on an X server of their own (tests/support/with-xvfb); DESKTOP tests too, with a
# window manager and a notification area on that display (tests/support/with-desktop).
# SANITIZED tests are also built in the sanitizer tree of the fuzz targets (ASan/UBSan, clang)
# into <build>/sanitized, GUI ones into <build>/sanitized/gui, where scripts/fuzz runs them (the
# GUI ones on an X server of their own). TSAN tests (threads, no display) are also built in the
# ThreadSanitizer tree (BXP_TSAN) into <build>/tsan and registered there, where scripts/fuzz runs
# them with ctest. Benchmarks go to <build>/bench and build with
# `--target bench`; fuzz targets to <build>/fuzz, only when BXP_FUZZ is on.

set(BXP_TEST_DEFS
  BXP_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
  BXP_BINARY_DIR="${CMAKE_BINARY_DIR}"
  BXP_PROGRAM_DIR="${CMAKE_BINARY_DIR}/bin")

function(bxp_add_test)
  cmake_parse_arguments(T "GUI;DESKTOP;SANITIZED;TSAN" "NAME;TIMEOUT" "SOURCES;LIBS;LOCK;DEPENDS" ${ARGN})
  if(T_SANITIZED AND T_DESKTOP)
    message(FATAL_ERROR "${T_NAME}: scripts/fuzz runs no desktop; a SANITIZED test may be GUI, not DESKTOP")
  endif()
  if(T_TSAN AND (T_GUI OR T_DESKTOP))
    message(FATAL_ERROR "${T_NAME}: the ThreadSanitizer tree runs no display; a TSAN test is neither GUI nor DESKTOP")
  endif()
  # A fuzz tree keeps the target (so later target_* calls work) but never builds or registers it,
  # except a SANITIZED test, which the `fuzz` target builds for scripts/fuzz to run. A TSan tree
  # builds and registers its TSAN tests only (`tsan` target).
  if(BXP_SIDE_TREE)
    add_executable(${T_NAME} EXCLUDE_FROM_ALL ${T_SOURCES})
    if(T_SANITIZED AND BXP_FUZZ)
      add_dependencies(fuzz ${T_NAME})
    endif()
    if(T_TSAN AND BXP_TSAN)
      add_dependencies(tsan ${T_NAME})
    endif()
  else()
    add_executable(${T_NAME} ${T_SOURCES})
  endif()
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  target_compile_definitions(${T_NAME} PRIVATE ${BXP_TEST_DEFS})
  if(BXP_ONLY_FUZZ AND T_SANITIZED AND T_GUI)
    set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/sanitized/gui)
  elseif(BXP_ONLY_FUZZ AND T_SANITIZED)
    set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/sanitized)
  elseif(BXP_TSAN AND T_TSAN)
    set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tsan)
  else()
    set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  endif()
  if(T_DEPENDS)
    add_dependencies(${T_NAME} ${T_DEPENDS})
  endif()
  if(BXP_ONLY_FUZZ OR (BXP_TSAN AND NOT T_TSAN))
    return()
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set(props TIMEOUT ${T_TIMEOUT})
  if(T_LOCK)
    list(APPEND props RESOURCE_LOCK "${T_LOCK}")
  endif()
  set(executor "")
  set(labels "")
  if(T_GUI OR T_DESKTOP)
    set(executor ${CMAKE_SOURCE_DIR}/tests/support/with-xvfb)
    if(T_DESKTOP)
      list(APPEND executor ${CMAKE_SOURCE_DIR}/tests/support/with-desktop)
    endif()
    set(labels gui)
    gtest_discover_tests(${T_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      TEST_PREFIX "${T_NAME}." PROPERTIES ${props} LABELS gui
      TEST_EXECUTOR ${executor})
  else()
    gtest_discover_tests(${T_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      TEST_PREFIX "${T_NAME}." PROPERTIES ${props})
  endif()
  # The whole run: no --gtest_random_seed, so GTEST_RANDOM_SEED can name one. Its time limit
  # holds every case; a high cost starts it before the short cases under ctest -j. The
  # ThreadSanitizer tree runs the cases only.
  if(BXP_TSAN)
    return()
  endif()
  add_test(NAME ${T_NAME}.whole COMMAND ${executor} $<TARGET_FILE:${T_NAME}> --gtest_shuffle)
  set_tests_properties(${T_NAME}.whole PROPERTIES ${props} TIMEOUT 600 COST 1000 LABELS "whole;${labels}")
endfunction()

function(bxp_add_test_program)
  cmake_parse_arguments(P "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(BXP_SIDE_TREE)
    add_executable(${P_NAME} EXCLUDE_FROM_ALL ${P_SOURCES})
  else()
    add_executable(${P_NAME} ${P_SOURCES})
  endif()
  target_link_libraries(${P_NAME} PRIVATE ${P_LIBS})
  set_target_properties(${P_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
endfunction()

function(bxp_add_bench)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${B_NAME} EXCLUDE_FROM_ALL ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} Threads::Threads)
  target_compile_definitions(${B_NAME} PRIVATE ${BXP_TEST_DEFS})
  set_target_properties(${B_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  add_dependencies(bench ${B_NAME})
endfunction()

function(bxp_add_fuzz)
  if(NOT BXP_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${F_NAME} EXCLUDE_FROM_ALL ${F_SOURCES})
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer,address,undefined)
  set_target_properties(${F_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  add_dependencies(fuzz ${F_NAME})
endfunction()
