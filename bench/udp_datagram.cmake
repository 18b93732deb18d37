qerno_bench(udp_datagram ${CMAKE_CURRENT_SOURCE_DIR}/udp_datagram.cpp LIBS qerno_protocol)
