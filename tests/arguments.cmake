# The programs' arguments as a user meets them, and each program's --help
# held to its manual page (and dozid's to the README).
dozid_test(arguments_test SOURCES arguments_test.cpp PROGRAMS dozid-sim rigcheck-sim pcbflip)
target_compile_definitions(arguments_test PRIVATE DOZID_VERSION="${PROJECT_VERSION}")
# What the option table decides, as rigcheck and dozid show it.
dozid_test(options_test SOURCES options_test.cpp PROGRAMS dozid-sim rigcheck-sim)
target_compile_definitions(options_test PRIVATE DOZID_VERSION="${PROJECT_VERSION}")
