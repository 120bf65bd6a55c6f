dozid_test(core_trace_test
  SOURCES core_trace_test.cpp support/mock_port.cpp
  LIBS dozid platform rigcheck_hooks top_address_1)
dozid_test(core_sim_test
  SOURCES core_sim_test.cpp support/child.cpp
  LIBS dozid platform rigcheck_hooks top_address_1 port_sim)
dozid_test(rigcheck_sim_test
  SOURCES rigcheck_sim_test.cpp support/pty.cpp
  LIBS util)
add_dependencies(rigcheck_sim_test rigcheck-sim)
