# The tests give the same results whatever the simulated board's variables a
# user has exported: other test programs run with them set.
dozid_test(environment_test SOURCES environment_test.cpp PROGRAMS dozid_cli_test readme_test)
