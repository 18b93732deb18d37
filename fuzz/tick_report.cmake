qerno_fuzz_target(tick_report ${CMAKE_CURRENT_SOURCE_DIR}/tick_report.cpp LIBS qerno_mainwin)
