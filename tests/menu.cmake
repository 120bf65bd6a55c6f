dozid_test(menu_test
  SOURCES menu_test.cpp support/child.cpp
  LIBS dozid platform rigcheck_hooks top_address_1 port_sim)
dozid_test(dozid_sim_test SOURCES dozid_sim_test.cpp support/pty.cpp LIBS util)
add_dependencies(dozid_sim_test dozid-sim)
