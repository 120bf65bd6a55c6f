dozid_test(pulses_test SOURCES pulses_test.cpp LIBS dozid platform)
