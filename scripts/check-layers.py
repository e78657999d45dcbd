#!/usr/bin/env python3
"""Fails when a source file includes a header of a module its own module may not use.

The modules and what each may use come from src/CMakeLists.txt (vandra_module ... DEPS ..., and
target_link_libraries between modules); a module may use its own headers and those of every module it
reaches through DEPS. Usage: check-layers.py SOURCE_DIR
"""
import os
import re
import sys

root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
src = os.path.join(root, 'src')
cmake = open(os.path.join(src, 'CMakeLists.txt')).read()

folder_of = {}
deps = {}
for m in re.finditer(r'vandra_module\((\w+)\s+DIR\s+(\S+)([^)]*)\)', cmake):
    name, folder, rest = 'vandra_' + m.group(1), m.group(2), m.group(3)
    folder_of[name] = folder
    d = re.search(r'DEPS(.*)', rest, re.S)
    deps[name] = {x for x in (d.group(1).split() if d else []) if x.startswith('vandra_')}
for m in re.finditer(r'target_link_libraries\((vandra_\w+)\s+PUBLIC\s+(vandra_\w+)\)', cmake):
    deps.setdefault(m.group(1), set()).add(m.group(2))
module_of = {folder: name for name, folder in folder_of.items()}


def reach(name, seen=None):
    seen = set() if seen is None else seen
    if name in seen:
        return seen
    seen.add(name)
    for d in deps.get(name, ()):
        reach(d, seen)
    return seen


faults = []
for folder, name in sorted(module_of.items()):
    allowed = reach(name)
    path = os.path.join(src, folder)
    if not os.path.isdir(path):
        continue
    for f in sorted(os.listdir(path)):
        if not f.endswith(('.h', '.cpp', '.c')):
            continue
        for n, line in enumerate(open(os.path.join(path, f), encoding='utf-8', errors='replace'), 1):
            inc = re.match(r'\s*#\s*include\s+["<]([^">]+)[">]', line)
            if not inc:
                continue
            target_dir = os.path.dirname(inc.group(1))
            other = module_of.get(target_dir)
            if other and other not in allowed:
                faults.append(f'src/{folder}/{f}:{n}: {name} includes {inc.group(1)} of {other}')
for fault in faults:
    print(fault)
print(f'layers: {len(faults)} include(s) across the layering' if faults else 'layers: ok')
sys.exit(1 if faults else 0)
