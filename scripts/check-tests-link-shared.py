#!/usr/bin/env python3
"""Fails when a test of the public interface does not test the shared library that ships.

Each executable named must load libvandra.so (a NEEDED entry of its dynamic section) and must hold no
copy of the package's own code: none of the functions the library defines (strong text symbols) may
be defined in the executable too, as they would be if it linked the static module libraries.

Usage: check-tests-link-shared.py LIBRARY EXECUTABLE...
"""
import os
import subprocess
import sys


def defined_text(path, dynamic):
    args = ['nm', '--defined-only'] + (['-D'] if dynamic else []) + [path]
    out = subprocess.run(args, check=True, capture_output=True, text=True).stdout
    return {parts[2] for parts in (line.split(' ', 2) for line in out.splitlines()) if len(parts) == 3 and parts[1] == 'T'}


library = sys.argv[1]
soname = None
for line in subprocess.run(['readelf', '-d', library], check=True, capture_output=True, text=True).stdout.splitlines():
    if '(SONAME)' in line:
        soname = line.split('[', 1)[1].rstrip(']')
if not soname:
    sys.exit('check-tests-link-shared: %s has no SONAME' % library)
exported = defined_text(library, dynamic=True)

faults = []
for exe in sys.argv[2:]:
    name = os.path.basename(exe)
    dynamic = subprocess.run(['readelf', '-d', exe], check=True, capture_output=True, text=True).stdout
    if '[%s]' % soname not in dynamic:
        faults.append('%s does not load %s' % (name, soname))
    copies = sorted(defined_text(exe, dynamic=False) & exported)
    if copies:
        demangled = subprocess.run(['c++filt'] + copies[:3], capture_output=True, text=True).stdout.split('\n')
        faults.append('%s holds its own copy of %d functions of the library, e.g. %s'
                      % (name, len(copies), '; '.join(d for d in demangled if d)))
    else:
        print('%s: loads %s and holds none of its code: ok' % (name, soname))
if faults:
    print('\n'.join(faults))
    sys.exit(1)
