qerno_fuzz_target(proxy_reply ${CMAKE_CURRENT_SOURCE_DIR}/proxy_reply.cpp LIBS qerno_service20)
