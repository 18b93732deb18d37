qerno_fuzz_target(site_list_text ${CMAKE_CURRENT_SOURCE_DIR}/site_list_text.cpp LIBS qerno_login)
