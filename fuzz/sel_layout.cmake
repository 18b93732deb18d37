qerno_fuzz_target(sel_layout ${CMAKE_CURRENT_SOURCE_DIR}/sel_layout.cpp LIBS qerno_store)
