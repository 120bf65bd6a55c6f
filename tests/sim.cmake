# The simulated bench on its own: its connector against the standard
# parallel-port pinout.
dozid_test(sim_connector_test SOURCES sim_connector_test.cpp LIBS board_sim)
# Every fault setting on every part the simulator holds, and the part
# BOARDSIM_PART keeps, through whole runs of dozid-sim.
dozid_test(sim_faults_test SOURCES sim_faults_test.cpp PROGRAMS dozid-sim LABEL sweep)
