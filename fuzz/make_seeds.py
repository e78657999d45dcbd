#!/usr/bin/env python3
"""Seeds of the fuzz targets that need several files or a record layout: real-world tables made by
other programs (../shared/fixtures/realworld) packed into the harness's multi-part input, and small
hand-made inputs of the package's own files. Run once; the fuzzers grow the corpora from here, and
`-merge=1` keeps them small (see CMakeLists.txt)."""
import os, struct, sys

here = os.path.dirname(os.path.abspath(__file__))
real = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, '..', '..', 'shared', 'fixtures', 'realworld')
SEP = b'\n=VANDRA-PART=\n'

def read(path):
    if path is None:
        return b''
    with open(os.path.join(real, path), 'rb') as f:
        return f.read()

def put(target, name, data):
    os.makedirs(os.path.join(here, target, 'corpus'), exist_ok=True)
    with open(os.path.join(here, target, 'corpus', name), 'wb') as f:
        f.write(data)

def parts(*files):
    # Trailing missing parts are left off; a missing part in the middle is an empty one.
    items = list(files)
    while items and items[-1] is None:
        items.pop()
    return SEP.join(read(p) for p in items)

# Paradox: .DB, .MB, .PX, secondary index, its .Y file, sidecar.
pd = 'paradox/paradoxdriver/'
put('paradox', 'rw_areacodes_secondary', parts(pd + 'db/AREACODES.DB', None, pd + 'db/AREACODES.PX', pd + 'db/AREACODES.XG0', pd + 'db/AREACODES.YG0'))
put('paradox', 'rw_fmemo', parts(pd + 'fields/fmemo.db', pd + 'fields/fmemo.mb', pd + 'fields/fmemo.px'))
put('paradox', 'rw_joins_c', parts(pd + 'joins/C.DB', None, pd + 'joins/C.PX', pd + 'joins/C.X02', pd + 'joins/C.Y02'))
put('paradox', 'rw_hercules', parts('paradox/paradoxreader-teverett/HERCULES.DB', 'paradox/paradoxreader-teverett/HERCULES.MB', 'paradox/paradoxreader-teverett/HERCULES.PX'))
put('paradox', 'rw_typsammlung', parts('paradox/pxlib/TypSammlung.DB', 'paradox/pxlib/TypSammlung.MB', 'paradox/pxlib/TypSammlung.PX', 'paradox/pxlib/TypSammlung.X02', 'paradox/pxlib/TypSammlung.Y02'))
put('paradox', 'rw_long', parts(pd + 'fields/long.db', None, pd + 'fields/long.px'))
put('paradox', 'rw_time', parts(pd + 'fields/time.db'))
put('paradox', 'rw_encrypted', parts(pd + 'encrypt/encrypted.db'))

# dBASE: .DBF, memo, .MDX, .NDX, .CDX, sidecar.
db = 'dbase/'
put('dbase', 'rw_afox5_fpt', parts(db + 'dbd-xbase/afox5.dbf', db + 'dbd-xbase/afox5.FPT'))
put('dbase', 'rw_ndx_char', parts(db + 'dbd-xbase/ndx-char.dbf', None, None, db + 'dbd-xbase/ndx-char.ndx'))
put('dbase', 'rw_rooms_cdx', parts(db + 'dbd-xbase/rooms.dbf', None, None, None, db + 'dbd-xbase/rooms.cdx'))
put('dbase', 'rw_test_dbt', parts(db + 'dbd-xbase/test.dbf', db + 'dbd-xbase/test.dbt'))
put('dbase', 'rw_employees', parts(db + 'go-dbase/database/employees.dbf', db + 'go-dbase/database/employees.FPT', None, None, db + 'go-dbase/database/employees.CDX'))
put('dbase', 'rw_dbase_8b', parts(db + 'infused-dbf/dbase_8b.dbf', db + 'infused-dbf/dbase_8b.dbt'))
put('dbase', 'rw_zero_size_column', parts(db + 'ndbfreader/ZeroSizeColumn.dbf'))
put('dbase', 'rw_dbase7_double', parts(db + 'php-xbase/dBase/dBaseVII_double.dbf'))
put('dbase', 'rw_types', parts(db + 'dbd-xbase/types.dbf'))
put('dbase', 'rw_vfp6', parts(db + 'php-xbase/foxpro/visual_fox_pro6.dbf', db + 'php-xbase/foxpro/visual_fox_pro6.fpt'))

# ASCII: schema NUL data.
put('ascii', 'rw_typsammlung_sch', read('ascii/pxlib/TYPSAMMLUNG.sch') + b'\0' + b'"a",1,2.5\r\n"b",,\r\n')

# Saved-query list: description TAB SQL, mixed line ends, a line without a tab, an unmapped byte.
put('savedqueries', 'lines', b'All parts\tSELECT * FROM "Parts.db"\r\nBy name\tSELECT * FROM t WHERE n = <<Name>>\n'
    b'no tab here\r\r\n\tonly sql\r\nbyte \x81 kept\tSELECT 1')
put('savedqueries', 'empty', b'')

# Variables file: fixed records of 10468 bytes (see QVarFile.h).
def var_record(name, vtype, prompt, values=()):
    def field(text, width):
        b = text.encode('cp1252')
        return bytes([len(b)]) + b.ljust(width, b'\0')
    r = field(name, 100) + field(vtype, 10) + field(prompt, 255)
    for k in range(100):
        r += field(values[k] if k < len(values) else '', 100)
    assert len(r) == 10468
    return r
v1 = var_record('Name', 'String', 'Which name?')
v2 = var_record('Colour', 'StringList', 'Pick one', ['red', 'green', 'blue'])
v3 = var_record('$$$Deleted', 'Integer', 'gone')
put('varfile', 'three_records', v1 + v2 + v3)
put('varfile', 'torn_tail', v1 + v2[:7000])
put('varfile', 'cp1252_undefined', var_record('Bytes\x81\x8d', 'String', 'p\x8f\x90\x9d'.encode('latin-1').decode('latin-1')) if False else v1[:0] + bytes([7]) + b'Bytes\x81\x8d'.ljust(100, b'\0') + v1[101:])

# Form file (see platform/core/FormFile.h).
put('formfile', 'data_module', b'''{"format": "vandra-form", "version": 1, "class": "QWidget", "name": "Form1",
 "properties": [["Tag", 3]],
 "components": [
  {"class": "TDatabase", "name": "Database1", "properties": [["DatabaseName", "Sales"], ["DriverName", "POSTGRES"],
    ["Params", ["SERVER NAME=localhost", "USER NAME=clerk"]], ["LoginPrompt", false], ["KeepConnection", true]]},
  {"class": "TTable", "name": "Table1", "properties": [["DatabaseName", "Sales"], ["TableName", "Parts.db"]]},
  {"class": "TDataSource", "name": "DataSource1", "properties": [["DataSet", {"ref": "Table1"}]]},
  {"class": "TQuery", "name": "Query1", "properties": [["SQL", ["SELECT *", "FROM t"]], ["DataSource", {"ref": "DataSource1"}]]},
  {"class": "TDBGrid", "name": "DBGrid1", "properties": [["DataSource", {"ref": "DataSource1"}]]}
 ]}''')
put('formfile', 'values', b'{"format": "vandra-form", "version": 1, "class": "QWidget", "name": "F", "properties": [["Tag", "9007199254740993"]], "components": []}')

# Substitution: SQL, answer.
put('substitution', 'string_answer', b'SELECT * FROM t WHERE a = <<Name>> AND b = \'<<x>>\' -- <<c>>' + SEP + b"O'Brien")
put('substitution', 'number_answer', b'SELECT <<n>> - <<n>> FROM t' + SEP + b'-12,5e3')
put('substitution', 'hex_answer', b'<<a>><<b>>' + SEP + b'$7FFF')
put('substitution', 'places', b"SELECT \"<<col>>\", `<<b>>`, [<<c>>] FROM t /* <<d>> */ WHERE a = E'x<<e>>' AND b = $q$<<f>>$q$\r\n  AND c = <<g>> -- <<h>>\n" + SEP + b"it's \\ a\r\nline")
