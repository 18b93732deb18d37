qerno_fuzz_target(alert_list ${CMAKE_CURRENT_SOURCE_DIR}/alert_list.cpp LIBS qerno_mainwin)
