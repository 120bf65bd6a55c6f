# The real port's timed wait and timed runs (no port needed).
dozid_test(port_wait_test SOURCES port_wait_test.cpp LIBS port_hw)
