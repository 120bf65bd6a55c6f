# The README's commands run as written, in order, on the simulated board, in a
# scratch folder laid out as a clone after scripts/try.sh (build-try/ is this
# build).
dozid_test(readme_test SOURCES readme_test.cpp PROGRAMS dozid-sim rigcheck-sim pcbflip)
