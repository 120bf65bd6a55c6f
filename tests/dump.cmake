# What a read reports, from bytes alone: the sums held against the standard
# tools, and the report's findings.
dozid_test(dump_test SOURCES dump_test.cpp LIBS dozid_dump)
