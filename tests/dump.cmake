# What a read reports and what names it, from bytes alone: the sums held
# against the standard tools.
dozid_test(dump_test SOURCES dump_test.cpp LIBS dozid_dump)
