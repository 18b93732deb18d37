qerno_fuzz_target(reply_dispatch ${CMAKE_CURRENT_SOURCE_DIR}/reply_dispatch.cpp LIBS qerno_protocol)
