qerno_fuzz_target(socks5_datagram ${CMAKE_CURRENT_SOURCE_DIR}/socks5_datagram.cpp LIBS qerno_platform)
