# dozid-sim and the VPP switch: no VPP while its position is unproven, the
# position remembered between runs, the menu's question; and messages that
# reach a pipe before the voltage they speak of.
dozid_test(dozid_switch_test SOURCES dozid_switch_test.cpp PROGRAMS dozid-sim LABEL pty)
