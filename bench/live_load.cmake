# The whole program against the simulated site and the simulated 2.0 service at rising
# live rates on each live page: the GUI thread's lateness, its CPU and the memory after the
# run, and soaks of memory. The benchmark has its own main: the application object
# outlives the program it measures.
qerno_bench(live_load ${CMAKE_CURRENT_SOURCE_DIR}/live_load.cpp
  LIBS qerno_mainwin qerno_quotetable_ui qerno_pagemodules_ui qerno_info_ui qerno_service20ui qerno_site19 qerno_site20)
target_include_directories(bench_live_load PRIVATE ${CMAKE_SOURCE_DIR}/tests)
# The soaks' sites are the simulated sites' own programs.
target_compile_definitions(bench_live_load PRIVATE QERNO_SITE19_PROGRAM="$<TARGET_FILE:qerno-site19>"
  QERNO_SITE20_PROGRAM="$<TARGET_FILE:qerno-site20>")
add_dependencies(bench_live_load qerno-site19 qerno-site20)
