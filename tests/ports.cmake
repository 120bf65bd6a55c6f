# --port and --ports as the programs on the simulated board show them (the
# real port's side, on the fake kernel, is in port_hw.cmake).
dozid_test(port_choice_test SOURCES port_choice_test.cpp PROGRAMS rigcheck-sim dozid-sim)
