# Right-click cost of the extension against a bare load of config.cfg.
add_executable(bench_menu "${CMAKE_CURRENT_LIST_DIR}/menu_bench.cpp")
target_link_libraries(bench_menu PRIVATE vtl_core vtl_shell_host vtl_test_support)
add_dependencies(bench_menu vtl_shellext vtl_fixtures icon_python)
