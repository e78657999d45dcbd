#!/usr/bin/env python3
"""Rebuilds the seed corpus of fuzz_dbase: small tables of each layout, in the harness's input format."""
import os, struct, tempfile, datetime

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'corpus')
os.makedirs(here, exist_ok=True)

SEP = b'\n=VANDRA-PART=\n'

def pack(table, memo=None, fpt=False):
    # The harness's parts: table, memo (written as both .dbt and .fpt), .mdx, .ndx, .cdx, sidecar.
    return table + (SEP + memo if memo is not None else b'')

def dbase7():
    fields = [(b'ID', b'+', 4, 0), (b'NAME', b'C', 10, 0), (b'VALUE', b'O', 8, 0), (b'STAMP', b'@', 8, 0), (b'N', b'N', 6, 2)]
    hlen = 68 + 48 * len(fields) + 1
    rlen = 1 + sum(f[2] for f in fields)
    h = bytearray(68)
    h[0] = 0x04; h[1:4] = bytes([124, 1, 2]); h[4:8] = struct.pack('<I', 2)
    h[8:10] = struct.pack('<H', hlen); h[10:12] = struct.pack('<H', rlen); h[32:40] = b'DBWINUS0'
    for name, t, l, d in fields:
        fd = bytearray(48); fd[0:len(name)] = name; fd[32] = t[0]; fd[33] = l; fd[34] = d
        h += fd
    h += b'\r'
    def rec(i, name, value):
        r = b' ' + struct.pack('>I', i ^ 0x80000000) + name.ljust(10)
        bits = struct.unpack('>Q', struct.pack('>d', value))[0]
        bits = bits ^ (1 << 63) if value >= 0 else bits ^ 0xFFFFFFFFFFFFFFFF
        r += struct.pack('>Q', bits) + struct.pack('>d', 63750000000000.0) + b'  1.25'
        return r
    return bytes(h) + rec(1, b'one', 1.5) + rec(2, b'two', -2.25) + b'\x1a'

with open(os.path.join(here, 'dbase7.bin'), 'wb') as f:
    f.write(pack(dbase7()))

try:
    import dbf
    with tempfile.TemporaryDirectory() as d:
        os.chdir(d)
        t = dbf.Table('a.dbf', 'name C(10); n N(5,1); day D; ok L; note M', dbf_type='db3')
        t.open(dbf.READ_WRITE); t.append(('x', 1.5, datetime.date(2020, 1, 2), True, 'memo text')); t.append(('y', None, None, None, '')); t.close()
        open(os.path.join(here, 'dbase3_memo.bin'), 'wb').write(pack(open('a.dbf', 'rb').read(), open('a.dbt', 'rb').read()))
        t = dbf.Table('b.dbf', 'id I; price Y; stamp T; d B; name C(8) null; memo M', dbf_type='vfp')
        t.open(dbf.READ_WRITE); t.append((1, 2.5, datetime.datetime(2021, 1, 2, 3, 4, 5), 0.5, 'a', 'fox')); t.append((2, 0, None, 0, None, None)); t.close()
        open(os.path.join(here, 'vfp_memo.bin'), 'wb').write(pack(open('b.dbf', 'rb').read(), open('b.fpt', 'rb').read(), fpt=True))
except ImportError:
    pass
