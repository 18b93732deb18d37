qerno_fuzz_target(html_shape ${CMAKE_CURRENT_SOURCE_DIR}/html_shape.cpp LIBS qerno_platform_ui)
