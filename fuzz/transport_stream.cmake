qerno_fuzz_target(transport_stream ${CMAKE_CURRENT_SOURCE_DIR}/transport_stream.cpp LIBS qerno_service20)
