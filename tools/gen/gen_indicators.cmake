# The default indicator library's generator and its tests: it still reproduces the
# committed output, and it refuses a faulty source for the fault's reason. Included from
# tools/gen/CMakeLists.txt; the same file, run as a script, is the tests:
#   cmake -DGENERATOR=<program> -DSOURCE=<library.txt> -DOUTPUT_DIR=<folder>
#         -DCOMMITTED_DIR=<resources/indicators/out> -P gen_indicators.cmake
#   cmake -DGENERATOR=<program> -DOUTPUT_DIR=<folder> -DREFUSALS=ON -P gen_indicators.cmake
if(CMAKE_SCRIPT_MODE_FILE AND REFUSALS)
  file(REMOVE_RECURSE ${OUTPUT_DIR})
  file(MAKE_DIRECTORY ${OUTPUT_DIR})
  set(base "def 0 M\n  formula X-Y\n  X = value(close)\n  Y = previous(close, P1)\n")
  # Each case: name|text the error must hold (- for a valid source)|source.
  set(cases
    "valid|-|${base}set S\n  line M line $FFFFFF 1 0 0\n"
    "formula|does not parse|def 0 M\n  formula X-\n"
    "cycle|reaches itself|def 0 A\n  formula X\n  X = output(B)\ndef 1 B\n  formula X\n  X = output(A)\n"
    "self|reaches itself|def 0 A\n  formula D\n  D = sum(output(A), 3)\n"
    "two windows|more than one window|${base}def 1 W1\n  formula D\n  D = average(output(M), 3)\ndef 2 W2\n  formula D\n  D = average(output(M), 3)\ndef 3 BOTH\n  formula X+Y\n  X = output(W1)\n  Y = output(W2)\n"
    "window outside D|only possible in slot D|${base}def 1 W\n  formula X\n  X = average(output(M), 3)\n"
    "unknown definition|no definition named|${base}set S\n  line MA line $FFFFFF 1 0 0\n"
    "long name|39 fit|def 0 ABCDEFGHIJABCDEFGHIJABCDEFGHIJABCDEFGHIJ\n  formula X\n"
    "entry 255|outside 0..254|def 255 M\n  formula X\n"
    "negative count|a count is|def 0 M\n  formula X\n  X = average(close, -5)\n"
    "unsafe set name|not a file name|${base}set ../S\n  line M line $FFFFFF 1 0 0\n"
    "empty set|1 to 256 lines|${base}set S\n")
  foreach(case ${cases})
    string(REPLACE "|" ";" parts "${case}")
    list(GET parts 0 name)
    list(GET parts 1 expect)
    list(GET parts 2 text)
    string(REPLACE " " "_" stem "${name}")
    file(WRITE ${OUTPUT_DIR}/${stem}.txt "${text}")
    execute_process(COMMAND ${GENERATOR} ${OUTPUT_DIR}/${stem}.txt ${OUTPUT_DIR}/${stem}
      RESULT_VARIABLE rc ERROR_VARIABLE err)
    if(expect STREQUAL "-")
      if(NOT rc EQUAL 0)
        message(FATAL_ERROR "${name}: refused a valid source: ${err}")
      endif()
    elseif(rc EQUAL 0)
      message(FATAL_ERROR "${name}: accepted")
    else()
      string(FIND "${err}" "${expect}" at)
      if(at EQUAL -1)
        message(FATAL_ERROR "${name}: refused for another reason: ${err}")
      endif()
    endif()
  endforeach()
  message("every faulty source refused for its reason")
  return()
endif()
if(CMAKE_SCRIPT_MODE_FILE)
  file(REMOVE_RECURSE ${OUTPUT_DIR})
  file(MAKE_DIRECTORY ${OUTPUT_DIR})
  execute_process(COMMAND ${GENERATOR} ${SOURCE} ${OUTPUT_DIR} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${GENERATOR} failed: ${rc}")
  endif()
  file(GLOB_RECURSE fresh RELATIVE ${OUTPUT_DIR} ${OUTPUT_DIR}/*)
  file(GLOB_RECURSE committed RELATIVE ${COMMITTED_DIR} ${COMMITTED_DIR}/*)
  list(SORT fresh)
  list(SORT committed)
  if(NOT fresh STREQUAL committed)
    message(FATAL_ERROR "the generator writes other files than are committed:\n  fresh: ${fresh}\n  committed: ${committed}")
  endif()
  foreach(name ${fresh})
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUTPUT_DIR}/${name} ${COMMITTED_DIR}/${name}
      RESULT_VARIABLE differs)
    if(differs)
      message(FATAL_ERROR "${name}: the generator no longer reproduces the committed file (fresh copy: ${OUTPUT_DIR}/${name})")
    endif()
  endforeach()
  list(LENGTH fresh n)
  message("${n} files reproduced byte for byte")
  return()
endif()

add_executable(gen_indicators ${CMAKE_CURRENT_LIST_DIR}/gen_indicators.cpp)
target_link_libraries(gen_indicators PRIVATE qerno_charts)
add_test(NAME gen_indicators_reproduces
  COMMAND ${CMAKE_COMMAND}
    -DGENERATOR=$<TARGET_FILE:gen_indicators>
    -DSOURCE=${CMAKE_SOURCE_DIR}/resources/indicators/library.txt
    -DOUTPUT_DIR=${CMAKE_CURRENT_BINARY_DIR}/out_gen_indicators
    -DCOMMITTED_DIR=${CMAKE_SOURCE_DIR}/resources/indicators/out
    -P ${CMAKE_CURRENT_LIST_FILE})
set_tests_properties(gen_indicators_reproduces PROPERTIES LABELS gen)
add_test(NAME gen_indicators_refuses
  COMMAND ${CMAKE_COMMAND}
    -DGENERATOR=$<TARGET_FILE:gen_indicators>
    -DOUTPUT_DIR=${CMAKE_CURRENT_BINARY_DIR}/refusals_gen_indicators
    -DREFUSALS=ON
    -P ${CMAKE_CURRENT_LIST_FILE})
set_tests_properties(gen_indicators_refuses PROPERTIES LABELS gen)
