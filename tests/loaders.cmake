# Image file loaders and the raw saver. The tables run with rigcheck's
# two-byte buffer and with a 16 KiB one; the comparisons with srec_cat and
# objcopy with 16 KiB and 64 KiB.
set(loader_support support/image_run.cpp support/child.cpp)
dozid_test(loaders_rig_test
  SOURCES loaders_rig_test.cpp ${loader_support}
  BACKEND sim HOOKS placeholder TOP_ADDRESS 1)
dozid_test(loaders_test
  SOURCES loaders_test.cpp ${loader_support}
  BACKEND sim HOOKS placeholder TOP_ADDRESS 0x3FFF)
foreach(pair 0x3FFF:16K 0xFFFF:64K)
  string(REPLACE ":" ";" pair ${pair})
  list(GET pair 0 top)
  list(GET pair 1 size)
  dozid_test(loaders_diff_${size}_test
    SOURCES loaders_diff_test.cpp ${loader_support}
    BACKEND sim HOOKS placeholder TOP_ADDRESS ${top} LABEL program)
  # Test names that tell the two buffers apart.
  target_compile_definitions(loaders_diff_${size}_test PRIVATE DIFF_SUITE=AgainstTools${size})
endforeach()
