qerno_fuzz_target(notice_text ${CMAKE_CURRENT_SOURCE_DIR}/notice_text.cpp LIBS qerno_info_ui Qt6::Gui)
