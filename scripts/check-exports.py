#!/usr/bin/env python3
"""Fails when the shared library exports more than its public interface.

The public interface is what a user of the installed headers can name. The library is installed into
a throw-away prefix (so the headers checked are exactly the ones that ship), and every symbol of its
dynamic symbol table (nm -D --defined-only, demangled) must pass two checks:

  1. it belongs to no internal namespace or class: those declared only in the headers that are not
     installed (the drivers, the codecs, the SQL engine over desktop files, ...);
  2. every part of its qualified name is a name the installed headers spell (a class, a namespace, a
     function): no template instantiation of the standard library, no lambda, no anonymous
     namespace, no helper that only a source file declares.

Usage: check-exports.py BUILD_DIR SOURCE_DIR
Prints the count of exported symbols, and each offending symbol with the reason.
"""
import glob
import os
import re
import subprocess
import sys
import tempfile

build_dir, source_dir = sys.argv[1], sys.argv[2]
src = os.path.join(source_dir, 'src')

libs = [p for p in glob.glob(os.path.join(build_dir, 'src', 'libvandra.so.*')) if not os.path.islink(p)]
if not libs:
    sys.exit('check-exports: no libvandra.so under %s/src' % build_dir)
lib = libs[0]

with tempfile.TemporaryDirectory(prefix='vandra-exports.') as prefix:
    subprocess.run(['cmake', '--install', build_dir, '--prefix', prefix], check=True, stdout=subprocess.DEVNULL)
    include = os.path.join(prefix, 'include', 'vandra')
    installed = {os.path.relpath(p, include) for p in glob.glob(os.path.join(include, '**', '*.h'), recursive=True)}

every = {os.path.relpath(p, src) for p in glob.glob(os.path.join(src, '**', '*.h'), recursive=True)}
internal = sorted(every - installed)
if not installed:
    sys.exit('check-exports: no header was installed')


def text_of(rel):
    with open(os.path.join(src, rel), encoding='utf-8', errors='replace') as f:
        text = f.read()
    # Comments and string literals name nothing.
    text = re.sub(r'//[^\n]*|/\*.*?\*/', ' ', text, flags=re.S)
    return re.sub(r'"(\\.|[^"\\\n])*"', '""', text)


def namespaces(text):
    return set(re.findall(r'\bnamespace\s+([A-Za-z_][\w:]*)\s*\{', text))


def classes(text):
    # Class definitions only (a forward declaration names a class defined elsewhere).
    return set(re.findall(r'\b(?:class|struct)\s+(?:VANDRA_EXPORT\s+)?([A-Za-z_]\w*)\s*(?:final\s*)?[:{]', text))


public_text = {rel: text_of(rel) for rel in installed}
internal_text = {rel: text_of(rel) for rel in internal}
public_tokens = set()
public_ns, public_classes = set(), set()
for t in public_text.values():
    public_tokens |= set(re.findall(r'[A-Za-z_]\w*', t))
    public_ns |= namespaces(t)
    public_classes |= classes(t)
internal_ns, internal_classes = set(), set()
for t in internal_text.values():
    internal_ns |= namespaces(t)
    internal_classes |= classes(t)
internal_ns -= public_ns
internal_classes -= public_classes
# A nested namespace written inside its parent ("namespace sqlite {" in "namespace vandra::engine {")
# is found by its last part, as is a fully written one.
internal_ns_parts = {ns.split('::')[-1] for ns in internal_ns}

# What moc and the compiler add to every class: not names a header spells, but a user's code reaches
# them through the class (Q_OBJECT, Q_GADGET, virtual tables).
GENERATED = {'qt_metacall', 'qt_metacast', 'qt_static_metacall', 'staticMetaObject', 'metaObject', 'qt_check_for_QGADGET_macro'}
PREFIXES = ('typeinfo name for ', 'typeinfo for ', 'vtable for ', 'VTT for ', 'construction vtable for ',
            'non-virtual thunk to ', 'virtual thunk to ', 'covariant return thunk to ', 'guard variable for ')


def strip_brackets(name, open_ch, close_ch):
    out, depth = [], 0
    for ch in name:
        if ch == open_ch:
            depth += 1
        elif ch == close_ch:
            depth -= 1
        elif depth == 0:
            out.append(ch)
    return ''.join(out)


def qualified_parts(symbol):
    """The parts of a symbol's qualified name, template arguments and parameters dropped."""
    s = symbol
    changed = True
    while changed:
        changed = False
        for p in PREFIXES:
            if s.startswith(p):
                s = s[len(p):]
                changed = True
    s = re.sub(r'\s*\[abi:\w+\]', '', s)
    # Parameters: the first parenthesis that does not belong to an operator's name.
    s = re.sub(r'operator\(\)', 'operator_call', s)
    depth, cut = 0, len(s)
    for i, ch in enumerate(s):
        if ch == '<':
            depth += 1
        elif ch == '>':
            depth = max(0, depth - 1)
        elif ch == '(' and depth == 0 and not s[:i].endswith('operator'):
            cut = i
            break
    head = s[:cut].strip()
    # Function templates and class templates: what is between the angle brackets is an argument.
    head = re.sub(r'operator(<<=|>>=|<<|>>|<=>|<=|>=|<|>|->\*|->)', lambda m: 'operator_op', head)
    head = strip_brackets(head, '<', '>')
    # A return type written before a template function's name.
    head = head.split(' ')[-1] if ' ' in head and '::' in head.split(' ')[-1] else head
    return [p for p in head.split('::') if p]


out = subprocess.run(['nm', '-D', '--defined-only', '-C', lib], check=True, capture_output=True, text=True).stdout
symbols = []
for line in out.splitlines():
    parts = line.split(' ', 2)
    if len(parts) == 3 and parts[1] not in ('A',):
        symbols.append(parts[2])

faults = []
for sym in symbols:
    if re.match(r'^_(init|fini|edata|end|_bss_start)$', sym):
        continue
    bad_ns = sorted(ns for ns in internal_ns if re.search(r'(^|[\s(<,*&:])' + re.escape(ns) + r'::', sym))
    bad_ns += sorted(p for p in internal_ns_parts if re.search(r'(^|[^\w])' + re.escape(p) + r'::', sym)
                     and not any(p == n.split('::')[-1] for n in public_ns))
    if bad_ns:
        faults.append('%s\n    internal namespace %s' % (sym, bad_ns[0]))
        continue
    # An internal class as the owner of a member, or as what a virtual table or type information
    # describes (a method that happens to share its name is not one).
    parts = qualified_parts(sym)
    owners = set(parts[:-1])
    if sym.startswith(PREFIXES[:5]) and parts:
        owners.add(parts[-1])
    bad_cls = sorted(owners & internal_classes)
    if bad_cls:
        faults.append('%s\n    internal class %s (declared in a header that is not installed)' % (sym, bad_cls[0]))
        continue
    if '{lambda' in sym or '(anonymous namespace)' in sym:
        faults.append('%s\n    a lambda or an anonymous namespace: nothing a user can name' % sym)
        continue
    if parts and parts[0] == 'std':
        faults.append('%s\n    an instantiation of the standard library, not the package\'s own' % sym)
        continue
    for p in parts:
        name = p.lstrip('~').strip()
        if name.startswith('operator') or name in GENERATED:
            continue
        if not re.fullmatch(r'[A-Za-z_]\w*', name) or name not in public_tokens:
            faults.append('%s\n    "%s" is named by no installed header' % (sym, name))
            break

print('libvandra exports %d symbols (%s)' % (len(symbols), os.path.basename(lib)))
print('installed headers: %d, headers kept internal: %d' % (len(installed), len(internal)))
if faults:
    print('%d exported symbols are not public interface:' % len(faults))
    for f in faults:
        print('  ' + f)
    sys.exit(1)
print('every exported symbol is public interface: ok')
