qerno_fuzz_target(live_datagram ${CMAKE_CURRENT_SOURCE_DIR}/live_datagram.cpp LIBS qerno_mainwin)
