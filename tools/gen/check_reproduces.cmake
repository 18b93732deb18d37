# cmake -DGENERATOR=<program> -DOUTPUT_DIR=<folder> -DCOMMITTED=<file;file...> -P check_reproduces.cmake
#
# The committed files name the ICU release they were made with on their second line.
# With another release installed the transform data may differ, so the comparison is
# skipped (the generator's own checks would then tell what changed); with the same
# release every file must come out byte for byte.
execute_process(COMMAND ${GENERATOR} --icu-version OUTPUT_VARIABLE icu OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${GENERATOR} --icu-version failed: ${rc}")
endif()
foreach(committed ${COMMITTED})
  file(STRINGS ${committed} head LIMIT_COUNT 2)
  string(FIND "${head}" "(${icu})" at)
  if(at EQUAL -1)
    get_filename_component(name ${committed} NAME)
    message("${name}: generated with another ICU release than ${icu}")
    return()
  endif()
endforeach()

file(REMOVE_RECURSE ${OUTPUT_DIR})
file(MAKE_DIRECTORY ${OUTPUT_DIR})
execute_process(COMMAND ${GENERATOR} ${OUTPUT_DIR} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${GENERATOR} failed: ${rc}")
endif()
foreach(committed ${COMMITTED})
  get_filename_component(name ${committed} NAME)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUTPUT_DIR}/${name} ${committed} RESULT_VARIABLE differs)
  if(differs)
    message(FATAL_ERROR "${name}: the generator no longer reproduces the committed file (fresh copy: ${OUTPUT_DIR}/${name})")
  endif()
  message("${name}: reproduced byte for byte")
endforeach()
