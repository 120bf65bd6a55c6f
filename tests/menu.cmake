dozid_test(menu_test
  SOURCES menu_test.cpp support/child.cpp
  BACKEND sim HOOKS placeholder TOP_ADDRESS 1)
dozid_test(dozid_sim_test SOURCES dozid_sim_test.cpp PROGRAMS dozid-sim LABEL pty)
