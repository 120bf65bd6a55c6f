dozid_test(core_trace_test
  SOURCES core_trace_test.cpp support/mock_port.cpp
  LIBS dozid platform rigcheck_hooks)
dozid_test(core_sim_test
  SOURCES core_sim_test.cpp support/child.cpp
  LIBS dozid platform rigcheck_hooks port_sim)
