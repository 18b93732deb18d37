qerno_fuzz_target(login_payloads ${CMAKE_CURRENT_SOURCE_DIR}/login_payloads.cpp LIBS qerno_service20)
