dozid_test(pulses_test SOURCES pulses_test.cpp BACKEND none)
