#!/usr/bin/env python3
"""What nivrec-export writes, read back unedited by Python's csv module, pandas and json.

Writes a recording and a saved list holding awkward records (quotes and separators in the
stamp, Latin-1 bytes, values that are not numbers, a time that is not known), exports them
with the real program as CSV in both profiles and as JSON lines, and checks that each reader
finds every record's time, stamp and values.
Usage: read_back.py NIVREC_EXPORT
"""
import csv
import json
import math
import os
import subprocess
import sys
import tempfile

import pandas

# (UTC time or None, full line as bytes, stamp, value1, value2, value3); None: no value.
RECORDS = [
    ('2026-12-16T09:30:00.123Z', b'06/10/31/07, 1234.567, 12.3456, 45.3015',
     '06/10/31/07', 1234.567, 12.3456, 45.3015),
    ('2026-12-16T09:30:00.124Z', b'06/1"/31/07, 0.5, -12.25, 0', '06/1"/31/07', 0.5, -12.25, 0.0),
    ('2026-12-16T09:30:01.000Z', b'06,10/31/07, 1, 2, 3', '06,10/31/07', 1.0, 2.0, 3.0),
    ('2026-12-16T09:30:02.000Z', b'06;10/31/07, 1.5, 2.5, 3.5', '06;10/31/07', 1.5, 2.5, 3.5),
    ('2026-12-16T09:30:03.000Z', b'"6/10/31/0", 7, x8, 9', '"6/10/31/0"', 7.0, None, 9.0),
    ('2026-12-16T09:30:04.000Z', b'\xe9\xb5/10/31/07, 12a.4, 1.2.3, +007.50',
     '\xe9\xb5/10/31/07', None, None, 7.5),
    ('2026-12-16T09:30:05.000Z', b'  /10/31/07, 1,5, 2, 3', '  /10/31/07', None, 2.0, 3.0),
    (None, b'06/10/31/08, -.25, 0.001, 10', '06/10/31/08', -0.25, 0.001, 10.0),
]
COLUMNS = ['utc_time', 'stamp', 'value1', 'value2', 'value3']


def write_inputs(folder):
    """A recording of the timed records, and a saved list of full lines for the others."""
    recording = os.path.join(folder, 'nivrec-20261216-093000.txt')
    saved = os.path.join(folder, 'saved.TXT')
    with open(recording, 'wb') as f:
        for time, line, *_ in RECORDS:
            if time:
                f.write(time.encode() + b'\t' + line + b'\r\n')
        f.write(b'not a record\r\n')
    with open(saved, 'wb') as f:
        for time, line, *_ in RECORDS:
            if not time:
                f.write(line + b'\r\n')
    return [recording, saved]


def export(program, inputs, *options):
    result = subprocess.run([program, '--columns', ','.join(COLUMNS), *options, *inputs],
                            capture_output=True, timeout=60, check=False)
    if result.returncode != 0:
        sys.exit(f'FAILED: nivrec-export {options} ended with {result.returncode}: '
                 f'{result.stderr.decode()}')
    if b'1 line skipped' not in result.stderr:
        sys.exit(f'FAILED: the skipped line was not counted: {result.stderr.decode()}')
    return result.stdout


def same_value(got, want):
    if want is None:
        return got is None or (isinstance(got, float) and math.isnan(got))
    return got is not None and math.isclose(got, want, rel_tol=1e-12)


def check(reader, rows):
    """rows: (utc_time, stamp, value1, value2, value3) as the reader gave them."""
    failures = []
    if len(rows) != len(RECORDS):
        failures.append(f'{reader}: {len(rows)} rows, wanted {len(RECORDS)}')
    for i, (row, want) in enumerate(zip(rows, RECORDS)):
        time, _, stamp, *values = want
        if row[0] != (time or ''):
            failures.append(f'{reader} row {i}: time {row[0]!r}, wanted {time!r}')
        if row[1] != stamp:
            failures.append(f'{reader} row {i}: stamp {row[1]!r}, wanted {stamp!r}')
        for k, (got, value) in enumerate(zip(row[2:], values)):
            if not same_value(got, value):
                failures.append(f'{reader} row {i}: value{k + 1} {got!r}, wanted {value!r}')
    return failures


def number(text, decimal):
    return float(text.replace(decimal, '.')) if text else None


def read_csv_module(path, sep, decimal):
    with open(path, newline='', encoding='utf-8') as f:
        rows = list(csv.reader(f, delimiter=sep, strict=True))
    if rows[0] != COLUMNS:
        sys.exit(f'FAILED: csv header {rows[0]}')
    return [(r[0], r[1], *(number(v, decimal) for v in r[2:])) for r in rows[1:]]


def read_pandas(path, sep, decimal):
    frame = pandas.read_csv(path, sep=sep, decimal=decimal, encoding='utf-8')
    if list(frame.columns) != COLUMNS:
        sys.exit(f'FAILED: pandas header {list(frame.columns)}')
    for column in COLUMNS[2:]:
        if frame[column].dtype.kind != 'f':
            sys.exit(f'FAILED: pandas read {column} as {frame[column].dtype}, not numbers')
    rows = []
    for r in frame.itertuples(index=False):
        time = '' if isinstance(r.utc_time, float) and math.isnan(r.utc_time) else r.utc_time
        rows.append((time, r.stamp, r.value1, r.value2, r.value3))
    return rows


def read_json_lines(path):
    rows = []
    with open(path, encoding='utf-8') as f:
        for line in f:
            record = json.loads(line)
            if list(record) != COLUMNS:
                sys.exit(f'FAILED: JSON keys {list(record)}')
            for column in COLUMNS[2:]:
                if record[column] is not None and not isinstance(record[column], (int, float)):
                    sys.exit(f'FAILED: JSON {column} {record[column]!r} is not a number')
            rows.append((record['utc_time'] or '', record['stamp'], record['value1'],
                         record['value2'], record['value3']))
    return rows


def main():
    program = sys.argv[1]
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        inputs = write_inputs(folder)
        for profile, sep, decimal in (('comma', ',', '.'), ('semicolon', ';', ',')):
            path = os.path.join(folder, f'{profile}.csv')
            with open(path, 'wb') as f:
                f.write(export(program, inputs, '--profile', profile))
            failures += check(f'csv ({profile})', read_csv_module(path, sep, decimal))
            failures += check(f'pandas ({profile})', read_pandas(path, sep, decimal))
        path = os.path.join(folder, 'records.jsonl')
        with open(path, 'wb') as f:
            f.write(export(program, inputs, '--format', 'jsonl'))
        failures += check('json', read_json_lines(path))
    for failure in failures:
        print('FAILED:', failure)
    print(f'{0 if failures else 1} passed, {1 if failures else 0} failed')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
