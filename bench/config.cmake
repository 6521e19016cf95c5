# config.cfg load and save against TinyXML-2's own parse and print.
add_executable(bench_config "${CMAKE_CURRENT_LIST_DIR}/config_bench.cpp")
target_link_libraries(bench_config PRIVATE vtl_core)
