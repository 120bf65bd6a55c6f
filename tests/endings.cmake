# Every way a run ends (signals, crashes, Ctrl-Z, closed descriptors) on a
# pseudo-terminal; bounded memory and breaks during file reads.
dozid_test(endings_test SOURCES endings_test.cpp PROGRAMS rigcheck-sim dozid-sim pcbflip)
dozid_test(bounds_test SOURCES bounds_test.cpp PROGRAMS dozid-sim pcbflip)
