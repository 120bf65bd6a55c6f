# The programs' arguments as a user meets them, and each program's --help
# held to its manual page (and dozid's to the README).
dozid_test(arguments_test SOURCES arguments_test.cpp PROGRAMS dozid-sim rigcheck-sim pcbflip)
target_compile_definitions(arguments_test PRIVATE DOZID_VERSION="${PROJECT_VERSION}")
