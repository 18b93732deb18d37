qerno_fuzz_target(udp_datagram ${CMAKE_CURRENT_SOURCE_DIR}/udp_datagram.cpp LIBS qerno_protocol)
