# The hardware port backend on a fake /proc and /dev tree with a fake kernel,
# and rigcheck itself on this machine as an unprivileged user.
dozid_test(port_hw_test
  SOURCES port_hw_test.cpp
  BACKEND hw HOOKS placeholder TOP_ADDRESS 1 LIBS board_sim)
dozid_test(port_hw_program_test SOURCES port_hw_program_test.cpp PROGRAMS rigcheck dozid_program)
# The reading of the kernel's /proc files, directly on small trees.
dozid_test(kernel_files_test SOURCES kernel_files_test.cpp LIBS port_hw)
# --ports and ECP ports on the same fake tree and kernel.
dozid_test(port_survey_test
  SOURCES port_survey_test.cpp
  BACKEND hw HOOKS placeholder TOP_ADDRESS 1 LIBS board_sim)
