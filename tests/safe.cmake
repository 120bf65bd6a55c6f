# --safe of rigcheck-sim and dozid-sim on a board left as the kernel's probe
# of the port leaves it.
dozid_test(safe_test SOURCES safe_test.cpp PROGRAMS rigcheck-sim dozid-sim)
