qerno_fuzz_target(page_layout ${CMAKE_CURRENT_SOURCE_DIR}/page_layout.cpp LIBS qerno_mainwin)
