# cmake -D TEST_EXECUTABLE=... -D TEST_WORKING_DIR=... -D TEST_PROPERTIES=...
#       -D TEST_LABELS=... -D SUITE_LABELS=... -D CTEST_FILE=... -P discover_gtest.cmake
#
# Lists the tests of a GoogleTest program and writes CTEST_FILE, which
# defines one CTest test per GoogleTest test with TEST_PROPERTIES and the
# labels of its area: those of its suite in SUITE_LABELS ("Suite=a,b"
# entries), else TEST_LABELS. Unlike
# gtest_discover_tests, a test counts as skipped only when its output holds
# the marker of testsupport/skip.h: GoogleTest prints "[  SKIPPED ]" also
# for every test of a suite whose SetUpTestSuite failed, and CTest would
# then report a failing program as skipped. A skip without the marker is a
# failure (CTest's skip expression wins over its failure expression).
cmake_minimum_required(VERSION 3.25)

set(skip_marker [=[\[ tarvane: skipped on this host \]]=])
set(unmarked_skip [=[\[  SKIPPED \]]=])

execute_process(
  COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
  WORKING_DIRECTORY "${TEST_WORKING_DIR}"
  TIMEOUT 60
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cannot list the tests of ${TEST_EXECUTABLE} (${result}):\n${output}")
endif()

# Every word is written as a bracket argument, so nothing in it is expanded.
function(bracket out word)
  set(${out} "[==[${word}]==]" PARENT_SCOPE)
endfunction()

set(properties "")
foreach(word IN LISTS TEST_PROPERTIES)
  # A list value is written with commas (FIXTURES_REQUIRED a,b): a ";" would
  # not survive the way here.
  string(REPLACE "," ";" word "${word}")
  bracket(quoted "${word}")
  string(APPEND properties " ${quoted}")
endforeach()
bracket(executable "${TEST_EXECUTABLE}")
bracket(directory "${TEST_WORKING_DIR}")
bracket(marker "${skip_marker}")
bracket(unmarked "${unmarked_skip}")

# The labels of each suite named in SUITE_LABELS, as a bracket argument.
foreach(entry IN LISTS SUITE_LABELS)
  if(NOT entry MATCHES "^([A-Za-z_][A-Za-z0-9_/]*)=([a-z0-9,]+)$")
    message(FATAL_ERROR "SUITE_LABELS entry \"${entry}\" is not Suite=area,area")
  endif()
  string(REPLACE "," ";" suite_labels "${CMAKE_MATCH_2}")
  bracket(quoted "${suite_labels}")
  set(labels_of_${CMAKE_MATCH_1} "${quoted}")
endforeach()
bracket(program_labels "${TEST_LABELS}")

set(script "")
set(suite "")
string(REPLACE "\n" ";" lines "${output}")
foreach(line IN LISTS lines)
  # "Suite." and "  Test", each perhaps followed by "  # parameter".
  if(line MATCHES "^([A-Za-z_][A-Za-z0-9_/]*)\\.( +#.*)?$")
    set(suite "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^  ([A-Za-z_][A-Za-z0-9_/]*)( +#.*)?$" AND suite)
    set(name "${suite}.${CMAKE_MATCH_1}")
    if(name MATCHES "(^|[./])DISABLED_")
      continue()
    endif()
    bracket(quoted "${name}")
    bracket(filter "--gtest_filter=${name}")
    set(labels "${program_labels}")
    if(DEFINED labels_of_${suite})
      set(labels "${labels_of_${suite}}")
    endif()
    string(APPEND script "add_test(${quoted} ${executable} ${filter})\n")
    string(APPEND script "set_tests_properties(${quoted} PROPERTIES WORKING_DIRECTORY ${directory}"
                         " SKIP_REGULAR_EXPRESSION ${marker} FAIL_REGULAR_EXPRESSION ${unmarked}"
                         " LABELS ${labels}${properties})\n")
  endif()
endforeach()
file(WRITE "${CTEST_FILE}" "${script}")
