qerno_fuzz_target(bar_files ${CMAKE_CURRENT_SOURCE_DIR}/bar_files.cpp LIBS qerno_store)
