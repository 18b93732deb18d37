qerno_fuzz_target(tick_list ${CMAKE_CURRENT_SOURCE_DIR}/tick_list.cpp LIBS qerno_pagemodules)
