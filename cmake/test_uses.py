#!/usr/bin/env python3
"""The libraries a test folder really uses: those whose headers its sources include, directly or
through the headers of tests/ and fuzz/ they include. Prints them separated by ';'.

Usage: test_uses.py ROOT LIBRARY_MAP FILE...
LIBRARY_MAP lines are "library|dir;dir" (the build's libraries and their folders).
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
SYSTEM = re.compile(r'^\s*#\s*include\s+<([^>]+)>', re.MULTILINE)
# Third-party headers a test may use directly, and the targets that bring their libraries.
THIRD_PARTY = [(re.compile(r'tiffio?\.h$'), 'TIFF::TIFF'), (re.compile(r'jpeglib\.h$'), 'JPEG::JPEG'),
               (re.compile(r'png\.h$'), 'PNG::PNG'), (re.compile(r'^Imf'), 'OpenEXR::OpenEXR'),
               (re.compile(r'openjpeg\.h$'), 'ivra_platform_ecwj2'), (re.compile(r'zlib\.h$'), 'ZLIB::ZLIB'),
               (re.compile(r'pugixml\.hpp$'), 'pugixml::pugixml')]


def main():
    root, layer_map, files = sys.argv[1], sys.argv[2], sys.argv[3:]
    owners = []
    with open(layer_map, encoding='utf-8') as f:
        for line in f:
            line = line.strip()
            if line:
                lib, dirs = line.split('|')[:2]
                owners += [(d, lib) for d in dirs.split(';') if d]
    owners.sort(key=lambda o: -len(o[0]))

    def owner(rel):
        for d, lib in owners:
            if rel == d or rel.startswith(d + '/'):
                return lib
        return None

    used, seen, queue = [], set(), [os.path.abspath(f) for f in files]
    while queue:
        path = queue.pop()
        if path in seen or not os.path.isfile(path):
            continue
        seen.add(path)
        text = open(path, encoding='utf-8', errors='replace').read()
        for header in SYSTEM.findall(text):
            for pattern, lib in THIRD_PARTY:
                if pattern.search(header) and lib not in used:
                    used.append(lib)
        for target in INCLUDE.findall(text):
            for base in (root, os.path.join(root, 'tests'), os.path.dirname(path)):
                candidate = os.path.normpath(os.path.join(base, target))
                if os.path.isfile(candidate):
                    break
            else:
                continue
            rel = os.path.relpath(candidate, root)
            lib = owner(rel)
            if lib is not None:
                if lib not in used:
                    used.append(lib)
            elif rel.startswith(('tests' + os.sep, 'fuzz' + os.sep)):
                queue.append(candidate)  # test support: follow what it includes
    print(';'.join(used), end='')


if __name__ == '__main__':
    main()
