# The default indicator library's generator and the test that it still reproduces the
# committed output. Included from tools/gen/CMakeLists.txt; the same file, run as a script,
# is the test:
#   cmake -DGENERATOR=<program> -DSOURCE=<library.txt> -DOUTPUT_DIR=<folder>
#         -DCOMMITTED_DIR=<resources/indicators/out> -P gen_indicators.cmake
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
