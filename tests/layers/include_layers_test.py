#!/usr/bin/env python3
"""Every include of a library's sources names a header of that library or of one it links.

The build writes the libraries with their folders and direct dependencies (library_layers.txt);
an include that reaches a library the includer does not link (a lower layer including an upper
one, or a codec including another codec it does not use) is reported with its file and line.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
SOURCES = ('.h', '.hpp', '.cpp', '.c', '.inc')


def read_map(path):
    libs = {}
    with open(path, encoding='utf-8') as f:
        for line in f:
            line = line.rstrip('\n')
            if not line:
                continue
            name, dirs, deps = line.split('|')
            libs[name] = ([d for d in dirs.split(';') if d], [d for d in deps.split(';') if d])
    return libs


def closure(libs, name):
    seen, stack = set(), [name]
    while stack:
        lib = stack.pop()
        if lib in seen:
            continue
        seen.add(lib)
        stack.extend(libs[lib][1])
    return seen


def owner_of(owners, rel):
    best = None
    for d, lib in owners:
        if rel == d or rel.startswith(d + '/'):
            if best is None or len(d) > len(best[0]):
                best = (d, lib)
    return best[1] if best else None


def main():
    root, layer_map = sys.argv[1], sys.argv[2]
    libs = read_map(layer_map)
    owners = [(d, lib) for lib, (dirs, _) in libs.items() for d in dirs]
    problems = []
    for lib, (dirs, _) in sorted(libs.items()):
        allowed = closure(libs, lib)
        for d in dirs:
            for folder, _, files in os.walk(os.path.join(root, d)):
                for name in sorted(files):
                    if not name.endswith(SOURCES):
                        continue
                    path = os.path.join(folder, name)
                    rel_file = os.path.relpath(path, root)
                    if owner_of(owners, rel_file) != lib:
                        continue  # a nested folder of another library
                    text = open(path, encoding='utf-8', errors='replace').read()
                    for m in INCLUDE.finditer(text):
                        target = m.group(1)
                        if os.path.exists(os.path.join(root, target)):
                            rel = os.path.normpath(target)
                        elif os.path.exists(os.path.join(folder, target)):
                            rel = os.path.relpath(os.path.normpath(os.path.join(folder, target)), root)
                        else:
                            continue  # generated or a system header
                        owner = owner_of(owners, rel)
                        if owner is not None and owner not in allowed:
                            line = text.count('\n', 0, m.start()) + 1
                            problems.append(f'{rel_file}:{line}: {lib} includes {rel} of {owner}, '
                                            f'which it does not link')
    for p in problems:
        print(p)
    print(f'{len(problems)} includes outside the library graph')
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
