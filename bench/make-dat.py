#!/usr/bin/env python3
"""A large ROM list for bench/README.md: python3 bench/make-dat.py FOLDER

Writes FOLDER/big.xml, 100,000 machines of 3 ROMs each (300,000 ROMs, about
52 MB) in an emulator's list format with an internal DTD subset, and
FOLDER/image.bin, 8 KiB whose sums are those of the second ROM of machine
99,990 (all other sums are random)."""
import hashlib
import os
import random
import sys
import zlib

folder = sys.argv[1]
random.seed(1)
image = bytes(random.getrandbits(8) for _ in range(8192))
with open(os.path.join(folder, "image.bin"), "wb") as f:
    f.write(image)
with open(os.path.join(folder, "big.xml"), "w") as f:
    f.write('<?xml version="1.0"?>\n<!DOCTYPE mame [\n<!ELEMENT mame (machine+)>\n'
            '<!ATTLIST mame build CDATA #IMPLIED>\n<!ELEMENT machine (description, rom*)>\n'
            '<!ATTLIST machine name CDATA #REQUIRED>\n]>\n<mame build="0.1">\n')
    for m in range(100000):
        f.write('\t<machine name="set%06d" sourcefile="drv%03d.cpp">\n'
                '\t\t<description>Set %d</description>\n\t\t<year>1981</year>\n'
                % (m, m % 997, m))
        for r in range(3):
            size = 4096 << r
            if m == 99990 and r == 1:
                crc = "%08x" % zlib.crc32(image)
                sha = hashlib.sha1(image).hexdigest()
            else:
                crc = "%08x" % random.getrandbits(32)
                sha = "%040x" % random.getrandbits(160)
            f.write('\t\t<rom name="r%06d.%d" size="%d" crc="%s" sha1="%s" '
                    'region="maincpu" offset="%x"/>\n' % (m, r, size, crc, sha, r * size))
        f.write('\t</machine>\n')
    f.write('</mame>\n')
