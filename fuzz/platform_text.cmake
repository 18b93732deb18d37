qerno_fuzz_target(platform_text ${CMAKE_CURRENT_SOURCE_DIR}/platform_text.cpp LIBS qerno_platform Qt6::Gui)
