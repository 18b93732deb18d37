qerno_fuzz_target(page_rebuild ${CMAKE_CURRENT_SOURCE_DIR}/page_rebuild.cpp LIBS qerno_platform_ui)
