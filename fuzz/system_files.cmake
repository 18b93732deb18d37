qerno_fuzz_target(system_files ${CMAKE_CURRENT_SOURCE_DIR}/system_files.cpp LIBS qerno_store)
