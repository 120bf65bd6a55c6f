# The simulated 27C128 and its socket on their own (the core only for its
# address scrambling, to hold the board's wiring against it).
dozid_test(sim_part_test SOURCES sim_part_test.cpp BACKEND sim HOOKS placeholder TOP_ADDRESS 1)
