# The hardware port backend on a fake /proc and /dev tree with a fake kernel,
# and rigcheck itself on this machine as an unprivileged user.
dozid_test(port_hw_test
  SOURCES port_hw_test.cpp
  LIBS port_hw dozid platform board_sim rigcheck_hooks top_address_1)

dozid_test(port_hw_program_test SOURCES port_hw_program_test.cpp LIBS)
add_dependencies(port_hw_program_test rigcheck)

# The software cost of one register access (not a test; run by hand).
if(DOZID_BENCH)
  find_package(benchmark REQUIRED)
  add_executable(port_hw_bench port_hw_bench.cpp)
  target_link_libraries(port_hw_bench PRIVATE port_hw benchmark::benchmark)
endif()
