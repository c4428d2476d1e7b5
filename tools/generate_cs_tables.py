#!/usr/bin/python3
"""Generates the coordinate-system and unit tables of codecs/geotiff from PROJ's
EPSG database (proj-data: /usr/share/proj/proj.db) and GDAL's state plane zone list (gdal-data:
/usr/share/gdal/stateplane.csv). The build never runs this script; its output is committed.

    /usr/bin/python3 tools/generate_cs_tables.py [proj.db] [stateplane.csv]

Writes codecs/geotiff/CoordinateSystemTables.inc (the datum/zone table, the state
zone index table and the unit tables) and codecs/geotiff/StateZoneNames.inc (the
zone-name texts 15400 + index - 1).
"""
import csv
import os
import re
import sqlite3
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DB = sys.argv[1] if len(sys.argv) > 1 else '/usr/share/proj/proj.db'
ZONES = sys.argv[2] if len(sys.argv) > 2 else '/usr/share/gdal/stateplane.csv'

db = sqlite3.connect(DB)


def projected_units():
    """EPSG projected systems 2000..32766 with the unit of their first axis."""
    q = """select p.code, a.uom_code from projected_crs p
           join axis a on a.coordinate_system_auth_name = p.coordinate_system_auth_name
                      and a.coordinate_system_code = p.coordinate_system_code
                      and a.coordinate_system_order = 1
           where p.auth_name = 'EPSG'"""
    rows = {}
    for code, uom in db.execute(q):
        code, uom = int(code), int(uom)
        if 2000 <= code <= 32766:
            rows[code] = uom
    return sorted(rows.items())


def geographic_units():
    """EPSG geographic 2D systems 4001..4904 with the unit of their first axis."""
    q = """select g.code, a.uom_code from geodetic_crs g
           join axis a on a.coordinate_system_auth_name = g.coordinate_system_auth_name
                      and a.coordinate_system_code = g.coordinate_system_code
                      and a.coordinate_system_order = 1
           where g.auth_name = 'EPSG' and g.type = 'geographic 2D'"""
    rows = {}
    for code, uom in db.execute(q):
        code, uom = int(code), int(uom)
        if 4001 <= code <= 4904:
            rows[code] = uom
    return sorted(rows.items())


def projected(code):
    r = db.execute("select name, geodetic_crs_code from projected_crs where auth_name='EPSG' and code=?",
                   (str(code),)).fetchone()
    return (r[0], int(r[1])) if r else (None, None)


def utm_rows(base_crs, first, last, hemisphere):
    """(code, zone) of '<datum> / UTM zone <n><N|S>' systems in the code range."""
    out = []
    for code in range(first, last + 1):
        name, base = projected(code)
        m = re.search(r'UTM zone (\d+)([NS])$', name or '')
        if not m or base != base_crs or m.group(2) != hemisphere:
            raise SystemExit(f'EPSG {code}: {name} is not a {hemisphere} UTM zone on {base_crs}')
        out.append((code, int(m.group(1))))
    return out


def title(text):
    words = []
    for w in text.split():
        words.append(w if w in ('and', 'of') else w[:1].upper() + w[1:].lower())
    return ' '.join(words).replace(' And ', ' and ')


zones = list(csv.DictReader(open(ZONES, newline='')))
# Kentucky's single zone (1600) is left out: the zone numbering follows the older zone list
# in which the indices of the state zone names were fixed.
zones = [z for z in zones if z['USGS_CODE'] != '1600']
name_of = {}
for z in zones:
    code = int(z['USGS_CODE'])
    text = title(z['STATE'].strip())
    if z['ZONE'].strip():
        text = title(z['STATE'].strip() + ' ' + z['ZONE'].strip())
    name_of.setdefault(code, text)


def spcs_rows(datum_name, base_crs, datum_id, skip=(), only=None):
    rows = []
    last_code = None
    for z in zones:
        if z['DATUM'] != datum_name:
            continue
        zone = int(z['USGS_CODE'])
        if zone in skip or (only is not None and zone not in only):
            continue
        code = z['EPSG_PCS_CODE'].strip()
        if not code:
            if zone == 1703:  # offshore Louisiana shares the south zone's system
                code = last_code
            else:
                continue
        code = int(code)
        name, base = projected(code)
        if base not in base_crs:
            raise SystemExit(f'EPSG {code} ({name}) is not on {base_crs}')
        rows.append((code, datum_id, 3, zone, 1))
        last_code = code
    return rows


def geographic_exists(code):
    r = db.execute("select 1 from geodetic_crs where auth_name='EPSG' and code=?", (str(code),)).fetchone()
    if not r:
        raise SystemExit(f'EPSG {code} is not a geodetic system')
    return code


territories = (5101, 5102, 5103, 5104, 5105, 5201, 5202, 5300, 5400)
table = []
table += [(geographic_exists(c), 1, 1, 0, 0) for c in (4267, 4608, 4609)]
table += [(c, 1, 2, z, 1) for c, z in utm_rows(4267, 26703, 26722, 'N')]
# The NAD27 family includes the Michigan variant of the datum (4268).
table += spcs_rows('NAD27', (4267, 4268), 1, skip=territories)
table += [(geographic_exists(c), 2, 1, 0, 0) for c in (4152, 4269, 4617)]
table += [(c, 2, 2, z, 1) for c, z in utm_rows(4269, 26903, 26923, 'N')]
table += spcs_rows('NAD83', (4269,), 2)
table += [(geographic_exists(4322), 3, 1, 0, 0)]
table += [(c, 3, 2, z, 1) for c, z in utm_rows(4322, 32201, 32260, 'N')]
table += [(c, 3, 2, z, 2) for c, z in utm_rows(4322, 32301, 32360, 'S')]
table += [(geographic_exists(4326), 4, 1, 0, 0)]
table += [(c, 4, 2, z, 1) for c, z in utm_rows(4326, 32601, 32660, 'N')]
table += [(c, 4, 2, z, 2) for c, z in utm_rows(4326, 32701, 32760, 'S')]
table += [(geographic_exists(4135), 5, 1, 0, 0)]
table += spcs_rows('NAD27', (4135,), 5, only=(5101, 5102, 5103, 5104, 5105))
table += [(geographic_exists(4139), 6, 1, 0, 0)]
table += [(c, 6, 2, z, 1) for c, z in utm_rows(4139, 3920, 3920, 'N')]
for zone, code in ((5201, 3991), (5202, 3992), (5300, 2155)):
    row = [z for z in zones if z['DATUM'] == 'NAD27' and int(z['USGS_CODE']) == zone][0]
    if int(row['EPSG_PCS_CODE']) != code or projected(code)[0] is None:
        raise SystemExit(f'zone {zone} is not EPSG {code}')
    table.append((code, 6, 3, zone, 1))
table.append((-1, 0, 0, -1, 0))

# State zone indices: the states in alphabetical order (Alaska and Hawaii among them), the
# territories last; within a state the NAD27 zones, then the zone codes only NAD83 uses.
used = []
for r in table:
    if r[2] == 3 and r[3] not in used:
        used.append(r[3])
used.append(5400)
state_of = {int(z['USGS_CODE']): z['STATE'].strip() for z in zones}
nad27 = {int(z['USGS_CODE']) for z in zones if z['DATUM'] == 'NAD27'}
last = {5201: 0, 5202: 1, 5200: 2, 5300: 3, 5400: 4}


def order(zone):
    if zone in last:
        return (1, '', 0, last[zone])
    return (0, state_of[zone], 0 if zone in nad27 else 1, zone)


state_zones = sorted(used, key=order)
index_of = {zone: i + 1 for i, zone in enumerate(state_zones)}
pins = {101: 1, 102: 2, 5001: 3, 5010: 12, 201: 13, 3800: 105, 3901: 106, 3902: 107, 3900: 108,
        4904: 133, 5201: 134, 5202: 135, 5200: 136, 5300: 137, 5400: 138}
for zone, index in pins.items():
    if index_of[zone] != index:
        raise SystemExit(f'zone {zone} has index {index_of[zone]}, not {index}')

head = '// Generated by tools/generate_cs_tables.py from PROJ\'s EPSG database and GDAL\'s state plane\n' \
       '// zone list. Do not edit.\n'
out = [head]
out.append('// EPSG code, datum, kind (1 geographic, 2 UTM, 3 state zone), zone, variant; searched in order.\n')
out.append('constexpr CoordinateSystemRow kCoordinateSystemRows[] = {\n')
for r in table:
    out.append('    {%d, %d, %d, %d, %d},\n' % r)
out.append('};\n\n')
out.append('// State zone code, zone-name index.\n')
out.append('constexpr StateZoneRow kStateZoneRows[] = {\n')
for zone in state_zones:
    out.append('    {%d, %d},\n' % (zone, index_of[zone]))
out.append('    {-1, 0},\n};\n\n')
out.append('// Geographic system, EPSG angular unit; ascending.\n')
out.append('constexpr UnitRow kAngularUnitRows[] = {\n')
for code, uom in geographic_units():
    out.append('    {%d, %d},\n' % (code, uom))
out.append('};\n\n')
out.append('// Projected system, EPSG linear unit; ascending.\n')
out.append('constexpr UnitRow kLinearUnitRows[] = {\n')
for code, uom in projected_units():
    out.append('    {%d, %d},\n' % (code, uom))
out.append('};\n')
with open(os.path.join(ROOT, 'codecs/geotiff/CoordinateSystemTables.inc'), 'w') as f:
    f.write(''.join(out))

names = [head + '// The state zone names, resource 15399 + zone-name index.\n']
for zone in state_zones:
    text = name_of.get(zone, '')
    names.append('{%d, u"%s"},\n' % (15399 + index_of[zone], text.replace('"', '\\"')))
with open(os.path.join(ROOT, 'codecs/geotiff/StateZoneNames.inc'), 'w') as f:
    f.write(''.join(names))
print(len(table), 'coordinate-system rows,', len(state_zones) + 1, 'state zone rows')
