# Lists a test binary's suites and writes one CTest entry per suite, so that a
# suite's tests share one process: starting a test process (loading the Qt
# libraries and the application's code, creating the application object)
# costs more than most tests. A test that changes process-wide state no test can
# reset runs itself in a process of its own (test::inOwnProcess).
# Run at build time: cmake -D EXE=... -D OUT=... -D OUTPUT_DIR=... [-D LOCKS=a,b]
#                    [-D PROCESSORS=n] [-D SUITE_TIMEOUT=seconds] -P SuiteTests.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND "${EXE}" --gtest_list_tests OUTPUT_VARIABLE listing RESULT_VARIABLE rc
                ERROR_QUIET TIMEOUT 60)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "Couldn't list the tests of ${EXE} (${rc})")
endif()
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
if(NOT SUITE_TIMEOUT)
  set(SUITE_TIMEOUT 600)
endif()
set(props "ENVIRONMENT [=[QUILLMAR_TEST_OUTPUT=${OUTPUT_DIR}]=] TIMEOUT ${SUITE_TIMEOUT}")
if(PROCESSORS)
  string(APPEND props " PROCESSORS ${PROCESSORS}")
endif()
if(LOCKS)
  string(REPLACE "," ";" locks "${LOCKS}")
  string(APPEND props " RESOURCE_LOCK [=[${locks}]=]")
endif()
set(suite "")
set(script "")
set(names "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([A-Za-z0-9_/]+)\\.")
    set(suite "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^  ([A-Za-z0-9_/]+)")
    set(test "${CMAKE_MATCH_1}")
    # Disabled tests never run (most are children that other tests start).
    if(test MATCHES "^DISABLED_" OR suite MATCHES "^DISABLED_")
      continue()
    endif()
    set(name "${suite}")
    set(filter "${suite}.*")
    if(NOT name IN_LIST names)
      list(APPEND names "${name}")
      string(APPEND script "add_test([=[${name}]=] \"${EXE}\" [=[--gtest_filter=${filter}]=] --gtest_brief=1)\n"
                           "set_tests_properties([=[${name}]=] PROPERTIES ${props})\n")
    endif()
  endif()
endforeach()
file(WRITE "${OUT}" "${script}")
