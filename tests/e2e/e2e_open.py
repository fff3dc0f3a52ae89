#!/usr/bin/env python3
"""The real nivrec under Xvfb opens files of records given on its command line.

First a finished recording with a damaged line among its records: the window named after the
file shows every record (Save As writes them all back, as shown). Then a recording that the real
nivrec-record is writing from a pseudo-terminal: records sent after the window opened show in it
too, as `tail -f` shows lines.
Usage: e2e_open.py NIVREC NIVREC_RECORD
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import tty

import desktop
from desktop import wait_for

NIVREC, RECORD = sys.argv[1], sys.argv[2]


def frame(n):
    return b'\x02%08d%07d%07d%07d0\n' % (n, n, 123456, 453015)


def short_line(n):
    """The short line nivrec makes of frame(n)."""
    value = '%07d' % n
    b = '0' if value == '0000000' else (value[:4] + '.' + value[4:]).lstrip('0')
    if b.startswith('.'):
        b = '0' + b
    return '%s, 12.3456, 45.3015' % b


def lines(path):
    with open(path, 'rb') as f:
        return f.read().decode('latin-1').split('\r\n')[:-1]


def main():
    work = tempfile.mkdtemp(prefix='nivrec-e2e-open-')
    xvfb, display = desktop.start_xvfb()
    env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM='xcb', XDG_RUNTIME_DIR=work,
               XDG_CACHE_HOME=os.path.join(work, 'cache'))
    procs = []

    def window(name):
        found = desktop.windows(env, name)
        return found[0] if found else None

    def key(*keys):
        desktop.xdo(env, 'key', '--delay', '80', *keys, check=True)

    def save_as(title, path):
        wait_for(lambda: window(title), 'the window ' + title)
        desktop.xdo(env, 'windowfocus', '--sync', window(title), check=True)
        time.sleep(0.3)
        key('ctrl+shift+s')
        wait_for(lambda: window('Save As'), 'the save dialog')
        time.sleep(0.3)
        desktop.xdo(env, 'type', '--delay', '20', path, check=True)
        key('Return')
        wait_for(lambda: os.path.exists(path), path + ' to be written')
        time.sleep(0.2)

    try:
        # A finished recording, one damaged line among its records.
        run = os.path.join(work, 'run.txt')
        with open(run, 'w', newline='') as f:
            for n in range(300):
                f.write('2026-12-16T09:30:%02d.%03dZ\t%02d/%02d/%02d/%02d, %s\r\n' % (
                    n // 1000, n % 1000, 0, 0, n // 100, n % 100, short_line(n)))
                if n == 150:
                    f.write('damaged line\r\n')
        app = subprocess.Popen([NIVREC, run], env=env)
        procs.append(app)
        save_as('^run.txt - Nivrec$', os.path.join(work, 'shown.TXT'))
        got = lines(os.path.join(work, 'shown.TXT'))
        want = [short_line(n) for n in range(300)]
        if got != want:
            raise SystemExit('FAILED: the opened recording shows %d lines, %d wanted; first '
                             'difference %s' % (len(got), len(want), next(
                                 ((a, b) for a, b in zip(got, want) if a != b), None)))
        app.terminate()
        app.wait(10)

        # A recording nivrec-record is writing.
        master, slave = os.openpty()
        tty.setraw(slave)
        folder = os.path.join(work, 'recordings')
        recorder = subprocess.Popen([RECORD, '--recordings', folder, os.ttyname(slave)], env=env,
                                    stderr=subprocess.DEVNULL)
        procs.append(recorder)
        time.sleep(0.5)
        os.write(master, b''.join(frame(n) for n in range(10)))

        def recording():
            names = [n for n in os.listdir(folder) if n.endswith('.txt')] \
                if os.path.isdir(folder) else []
            return os.path.join(folder, names[0]) if names else None

        wait_for(lambda: recording() and len(lines(recording())) == 10, 'the first records')
        name = os.path.basename(recording())
        viewer = subprocess.Popen([NIVREC, recording()], env=env)
        procs.append(viewer)
        wait_for(lambda: window('^%s - Nivrec$' % name), 'the window on the recording')
        time.sleep(0.5)
        os.write(master, b''.join(frame(n) for n in range(10, 60)))
        wait_for(lambda: len(lines(recording())) == 60, 'nivrec-record to write 60 records')
        time.sleep(0.5)  # the window looks every 25 ms
        save_as('^%s - Nivrec$' % name, os.path.join(work, 'followed.TXT'))
        got = lines(os.path.join(work, 'followed.TXT'))
        want = [short_line(n) for n in range(60)]
        if got != want:
            raise SystemExit('FAILED: the followed recording shows %d lines, %d wanted' %
                             (len(got), len(want)))
        print('a finished recording and one being written both show every record')
        print('2 passed, 0 failed')
        return 0
    finally:
        for p in procs:
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(10)
                except subprocess.TimeoutExpired:
                    p.kill()
        desktop.stop_xvfb(xvfb)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    sys.exit(main())
