# The hardware port backend on a fake /proc and /dev tree with a fake kernel,
# and rigcheck itself on this machine as an unprivileged user.
dozid_test(port_hw_test
  SOURCES port_hw_test.cpp ${CMAKE_SOURCE_DIR}/rigcheck/hooks.cpp
  LIBS port_hw dozid platform board_sim)

dozid_test(port_hw_program_test SOURCES port_hw_program_test.cpp LIBS)
add_dependencies(port_hw_program_test rigcheck)
