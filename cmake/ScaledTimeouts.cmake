# Read by CTest when it runs the tests of a folder (its TEST_INCLUDE_FILES): the time-outs
# the folder gave its tests are those of an idle machine, and here they take the scale of
# QERNO_TEST_DEADLINE_SCALE, as every wait of the tests does (scripts/deadline-scale).
# QERNO_IDLE_TIMEOUTS lists each test and its time-out in seconds.
set(scale "$ENV{QERNO_TEST_DEADLINE_SCALE}")
# Hundredths, in whole numbers: CTest's arithmetic has no fractions.
set(hundredths 100)
if(scale MATCHES "^([0-9]+)(\\.([0-9]*))?$")
  set(whole "${CMAKE_MATCH_1}")
  string(SUBSTRING "${CMAKE_MATCH_3}00" 0 2 fraction)
  string(REGEX REPLACE "^0+([0-9])" "\\1" whole "${whole}")
  string(REGEX REPLACE "^0([0-9])" "\\1" fraction "${fraction}")
  string(LENGTH "${whole}" digits)
  if(digits LESS 4)
    math(EXPR given "${whole} * 100 + ${fraction}")
    # As the tests read it: from 1 to 100; anything else leaves the time-outs as they are.
    if(given GREATER_EQUAL 100 AND given LESS_EQUAL 10000)
      set(hundredths ${given})
    endif()
  endif()
endif()
set(pending ${QERNO_IDLE_TIMEOUTS})
while(pending)
  list(POP_FRONT pending test seconds)
  math(EXPR scaled "(${seconds} * ${hundredths} + 99) / 100")
  set_tests_properties(${test} PROPERTIES TIMEOUT ${scaled})
endwhile()
