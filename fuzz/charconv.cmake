qerno_fuzz_target(charconv ${CMAKE_CURRENT_SOURCE_DIR}/charconv.cpp LIBS qerno_charconv)
