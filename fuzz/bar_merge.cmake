qerno_fuzz_target(bar_merge ${CMAKE_CURRENT_SOURCE_DIR}/bar_merge.cpp LIBS qerno_service20)
