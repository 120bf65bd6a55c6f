# dozid's parts table, and the simulator's own table of parts held against it.
dozid_test(parts_test SOURCES parts_test.cpp ${PROJECT_SOURCE_DIR}/programmer/parts/parts.cpp)
# Every part of the table as whole runs of dozid-sim with -p, on the
# simulator's own model of it.
dozid_test(parts_sim_test SOURCES parts_sim_test.cpp PROGRAMS dozid-sim LABEL pty)
