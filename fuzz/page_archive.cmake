qerno_fuzz_target(page_archive ${CMAKE_CURRENT_SOURCE_DIR}/page_archive.cpp LIBS qerno_mainwin)
