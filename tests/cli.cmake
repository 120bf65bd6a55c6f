# dozid's command line: whole runs of dozid-sim through pipes and on a
# pseudo-terminal.
dozid_test(dozid_cli_test SOURCES dozid_cli_test.cpp PROGRAMS dozid-sim LABEL pty)
target_compile_definitions(dozid_cli_test PRIVATE DOZID_VERSION="${PROJECT_VERSION}")
