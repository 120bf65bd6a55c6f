# rigcheck's bench mode (--probe) on a pseudo-terminal: each key's effect on
# the simulated board, refusals, the 12.5 V question, the power order under
# random keys, every ending.
dozid_test(probe_test SOURCES probe_test.cpp PROGRAMS rigcheck-sim LABEL pty)
