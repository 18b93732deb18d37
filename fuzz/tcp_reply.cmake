qerno_fuzz_target(tcp_reply ${CMAKE_CURRENT_SOURCE_DIR}/tcp_reply.cpp LIBS qerno_protocol)
