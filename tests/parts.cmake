# dozid's parts table, and the simulator's own table of parts held against it.
dozid_test(parts_test SOURCES parts_test.cpp ${PROJECT_SOURCE_DIR}/programmer/parts.cpp)
target_include_directories(parts_test PRIVATE ${PROJECT_SOURCE_DIR}/programmer)
