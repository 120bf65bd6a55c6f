# DOS text-mode and byte-mode file streams of the platform layer.
dozid_test(dosfile_test SOURCES dosfile_test.cpp LIBS platform LABEL sweep)
