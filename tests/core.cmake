dozid_test(core_trace_test
  SOURCES core_trace_test.cpp support/mock_port.cpp support/top_address_1.cpp
  LIBS dozid platform rigcheck_hooks)
dozid_test(core_sim_test
  SOURCES core_sim_test.cpp support/child.cpp support/top_address_1.cpp
  LIBS dozid platform rigcheck_hooks port_sim)
dozid_test(rigcheck_sim_test
  SOURCES rigcheck_sim_test.cpp support/pty.cpp
  LIBS util)
add_dependencies(rigcheck_sim_test rigcheck-sim)
