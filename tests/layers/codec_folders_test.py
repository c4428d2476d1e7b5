#!/usr/bin/env python3
"""Every codec a folder declares has what codecs/README.md's "Adding a codec" asks of it.

For each codecs/**/codec.cmake: its ivra_add_codec line names a header of the folder, the folder
has its DisplayStrings.inc, the codec stands once in codecs/tables/LookupOrder.inc, its tests
folder exists and fuzz/fuzz_<name>.cpp registers it.
"""
import os
import re
import sys

DECLARATION = re.compile(r'ivra_add_codec\(\s*NAME\s+(\w+)\s+CLASS\s+(\w+)\s+HEADER\s+([^\s)]+)')
ORDER = re.compile(r'^IVRA_TABLE[12]\(\s*\d+\s*,\s*(\w+)\s*\)', re.MULTILINE)


def main():
    root = sys.argv[1]
    order_text = open(os.path.join(root, 'codecs/tables/LookupOrder.inc'), encoding='utf-8').read()
    ordered = ORDER.findall(order_text)
    problems = []
    names = []
    for folder, _, files in os.walk(os.path.join(root, 'codecs')):
        if 'codec.cmake' not in files:
            continue
        rel = os.path.relpath(folder, root)
        text = open(os.path.join(folder, 'codec.cmake'), encoding='utf-8').read()
        m = DECLARATION.search(text)
        if not m:
            problems.append(f'{rel}/codec.cmake: no ivra_add_codec(NAME .. CLASS .. HEADER ..) line')
            continue
        name, cls, header = m.groups()
        names.append(name)
        if not os.path.isfile(os.path.join(folder, header)):
            problems.append(f'{rel}: no header {header}')
        elif not re.search(r'\bclass\s+' + cls + r'\b', open(os.path.join(folder, header), encoding='utf-8').read()):
            problems.append(f'{rel}/{header} declares no class {cls}')
        if not os.path.isfile(os.path.join(folder, 'DisplayStrings.inc')):
            problems.append(f'{rel}: no DisplayStrings.inc')
        if ordered.count(name) != 1:
            problems.append(f'{name}: stands {ordered.count(name)} times in codecs/tables/LookupOrder.inc')
        if not os.path.isdir(os.path.join(root, 'tests', rel)):
            problems.append(f'{name}: no tests/{rel}')
        fuzz = os.path.join(root, 'fuzz', f'fuzz_{name}.cpp')
        if not os.path.isfile(fuzz) or not re.search(r'IVRA_FUZZ_TARGET\(\s*' + name + r'\s*,',
                                                       open(fuzz, encoding='utf-8').read()):
            problems.append(f'{name}: fuzz/fuzz_{name}.cpp does not register it')
    for name in ordered:
        if name not in names:
            problems.append(f'codecs/tables/LookupOrder.inc names {name}, which no folder declares')
    if len(set(names)) != len(names):
        problems.append('two folders declare one codec name')
    for p in problems:
        print(p)
    print(f'{len(names)} codec folders, {len(problems)} problems')
    return 1 if problems or not names else 0


if __name__ == '__main__':
    sys.exit(main())
