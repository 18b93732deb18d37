qerno_fuzz_target(picture_rebuild ${CMAKE_CURRENT_SOURCE_DIR}/picture_rebuild.cpp LIBS qerno_platform_ui)
