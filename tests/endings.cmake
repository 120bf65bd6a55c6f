# Every way a run ends (signals, crashes, Ctrl-Z, closed descriptors) on a
# pseudo-terminal; bounded memory and breaks during file reads.
dozid_test(endings_test SOURCES endings_test.cpp PROGRAMS rigcheck-sim dozid-sim pcbflip LABEL pty)
dozid_test(bounds_test SOURCES bounds_test.cpp PROGRAMS dozid-sim pcbflip)
# Breaks, stops and crashes at every port access of one location's
# programming, each board log checked write by write.
dozid_test(break_sweep_test SOURCES break_sweep_test.cpp PROGRAMS dozid-sim LABEL sweep)
