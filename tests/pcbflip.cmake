# pcbflip as a whole program on real files, and against an oracle made of
# standard tools (tr, grep, head, tail, sed, cmp).
dozid_test(pcbflip_test SOURCES pcbflip_test.cpp PROGRAMS pcbflip)
