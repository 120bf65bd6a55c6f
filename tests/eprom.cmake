# dozid's device hooks on the simulated board with a 27C128 in the socket:
# in-process on a fresh bench per test, with a pulse policy of its own, and
# dozid-sim as a whole program on a pseudo-terminal.
set(eprom_hooks ${dozid_device_sources} ${PROJECT_SOURCE_DIR}/programmer/socket/socket_sim.cpp)
dozid_test(eprom_sim_test
  SOURCES eprom_sim_test.cpp ${eprom_hooks} ${PROJECT_SOURCE_DIR}/programmer/device/pulse.cpp
  BACKEND sim TOP_ADDRESS 0x3FFF LIBS dozid_dump)
dozid_test(eprom_margin_test SOURCES eprom_margin_test.cpp ${eprom_hooks} BACKEND sim TOP_ADDRESS 0x3FFF
           LIBS dozid_dump)
# Programming's plan from a read and an image alone: no board is touched.
dozid_test(program_plan_test
  SOURCES program_plan_test.cpp ${eprom_hooks} ${PROJECT_SOURCE_DIR}/programmer/device/pulse.cpp
  BACKEND sim TOP_ADDRESS 0x3FFF LIBS dozid_dump)
dozid_test(dozid_eprom_test SOURCES dozid_eprom_test.cpp PROGRAMS dozid-sim LABEL pty)
# dozid-sim held to the part's datasheet: settle times, pulse edges, margin.
dozid_test(dozid_datasheet_test SOURCES dozid_datasheet_test.cpp PROGRAMS dozid-sim)
