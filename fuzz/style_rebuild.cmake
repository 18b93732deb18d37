qerno_fuzz_target(style_rebuild ${CMAKE_CURRENT_SOURCE_DIR}/style_rebuild.cpp LIBS qerno_platform_ui)
