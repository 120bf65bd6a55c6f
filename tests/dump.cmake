# What a read reports and what names it, from bytes alone: the sums held
# against the standard tools, the report's findings, the ROM lists read
# (and refused) and the matches.
dozid_test(dump_test SOURCES dump_test.cpp LIBS dozid_dump LABEL program)
dozid_test(dat_test SOURCES dat_test.cpp LIBS dozid_dump)
