dozid_test(core_trace_test
  SOURCES core_trace_test.cpp support/mock_port.cpp
  BACKEND none HOOKS placeholder TOP_ADDRESS 1)
dozid_test(core_sim_test
  SOURCES core_sim_test.cpp support/child.cpp
  BACKEND sim HOOKS placeholder TOP_ADDRESS 1)
dozid_test(rigcheck_sim_test SOURCES rigcheck_sim_test.cpp PROGRAMS rigcheck-sim LABEL pty)
