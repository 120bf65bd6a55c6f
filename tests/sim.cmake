# The simulated bench on its own: its connector against the standard
# parallel-port pinout.
dozid_test(sim_connector_test SOURCES sim_connector_test.cpp LIBS board_sim)
