#!/usr/bin/env python3
"""Two windows of the real nivrec, each on its own pseudo-terminal, killed together (SIGKILL),
then one start without arguments: each window opens its own line again, restores its own
port's records into its own file, and records on into it. No record of one port ever lands in
the other's file.
Usage: two_windows_kill.py NIVREC
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import tty

from desktop import holds, start_xvfb, stop_xvfb, wait_for, windows, xdo

# Each port's records carry their own range of numbers in their stamps.
FIRST = {'a': 0, 'b': 50000000}

LINE = re.compile(rb'^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z\t(\d\d)/(\d\d)/(\d\d)/(\d\d), ')


def frame(n):
    return b'\x02%08d%07d%07d%07d0\n' % (n, n % 10000000, 123456, 453015)


def numbers_in(path):
    with open(path, 'rb') as f:
        data = f.read()
    found = []
    for line in data.split(b'\r\n')[:-1]:
        m = LINE.match(line + b'\r\n')
        if m:
            found.append(int(b''.join(m.groups())))
    return found


def recordings(folder):
    return sorted(n for n in os.listdir(folder) if n.endswith('.txt')) \
        if os.path.isdir(folder) else []


def main():
    nivrec = sys.argv[1]
    work = tempfile.mkdtemp(prefix='nivrec-two-')
    folder = os.path.join(work, 'recordings')
    runtime = os.path.join(work, 'runtime')
    os.makedirs(runtime, 0o700)
    program = os.path.join(work, 'nivrec')
    shutil.copy(nivrec, program)
    lines = {}
    for port in 'ab':
        master, slave = os.openpty()
        tty.setraw(slave)
        lines[port] = (master, slave, os.ttyname(slave))
    # A settings file beside the program makes its folder the settings folder.
    with open(os.path.join(work, 'ComCfg'), 'w') as f:
        f.write('[ComPort1]\r\nPort=%s\r\nBaudRate=115200\r\n' % lines['a'][2])
    with open(os.path.join(work, 'nivrec.ini'), 'w') as f:
        f.write('[Recording]\nFolder=%s\n' % folder)
    xvfb, display = start_xvfb()
    env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM='xcb', XDG_RUNTIME_DIR=runtime,
               HOME=work, XDG_CACHE_HOME=os.path.join(work, 'cache'))
    sent = {'a': [], 'b': []}

    def send(count):
        for port in 'ab':
            start = FIRST[port] + len(sent[port])
            batch = list(range(start, start + count))
            for i in range(0, count, 10):  # about the line's pace, in small bursts
                os.write(lines[port][0], b''.join(frame(n) for n in batch[i:i + 10]))
                time.sleep(0.02)
            sent[port] += batch

    def both_open(app):
        return all(holds(app.pid, lines[p][2]) for p in 'ab')

    def files_by_port():
        names = recordings(folder)
        by_port = {}
        for port in 'ab':
            tag = '-' + re.sub(r'^/dev/pts/', 'pts', lines[port][2]) + '-'
            by_port[port] = [n for n in names if tag in n]
        return names, by_port

    app = None
    try:
        app = subprocess.Popen([program, '--port', lines['a'][2], '--port', lines['b'][2]],
                               cwd=work, env=env, stderr=subprocess.DEVNULL)
        wait_for(lambda: both_open(app), 'both lines to open', timeout=30)
        time.sleep(0.5)
        send(200)

        def written():
            names, by_port = files_by_port()
            return all(len(by_port[p]) == 1 and
                       len(numbers_in(os.path.join(folder, by_port[p][0]))) == len(sent[p])
                       for p in 'ab')

        wait_for(written, 'both recordings to hold what was sent', timeout=20)
        app.send_signal(signal.SIGKILL)
        app.wait()
        names, first = files_by_port()
        if len(names) != 2:
            raise SystemExit('FAILED: two ports left %s' % names)

        # One start, no arguments: the windows that were open come back, each on its port.
        app = subprocess.Popen([program], cwd=work, env=env, stderr=subprocess.DEVNULL)
        wait_for(lambda: both_open(app), 'both lines to open again', timeout=30)
        # The restore notices ask nothing; a user closes them.
        wait_for(lambda: len(windows(env, '^NIVREC$')) >= 2, 'a restore notice per window',
                 context=lambda: 'windows: %s' % [xdo(env, 'getwindowname', w) for w in
                                                  windows(env, '.')])
        for notice in windows(env, '^NIVREC$'):
            xdo(env, 'windowfocus', '--sync', notice)
            xdo(env, 'key', 'Return')
        time.sleep(0.3)
        send(100)
        wait_for(written, 'the records after the start in the same files', timeout=20)
        names, after = files_by_port()
        if after != first or len(names) != 2:
            raise SystemExit('FAILED: the second run did not go on in its own files: %s, then %s'
                             % (first, after))
        for port in 'ab':
            got = numbers_in(os.path.join(folder, after[port][0]))
            if got != sent[port]:
                other = [n for n in got if n not in sent[port]]
                raise SystemExit('FAILED: %s\'s recording holds %d records, %d sent; %d of '
                                 'another port' % (port, len(got), len(sent[port]), len(other)))
        app.send_signal(signal.SIGTERM)
        app.wait(30)
        if any(n.endswith('.lock') for n in os.listdir(folder)):
            raise SystemExit('FAILED: a lock was left after SIGTERM: %s' % os.listdir(folder))
        print('two windows killed together: each restored its own records into its own file '
              'and recorded on; %d and %d records' % (len(sent['a']), len(sent['b'])))
        print('1 passed, 0 failed')
        return 0
    finally:
        if app and app.poll() is None:
            app.kill()
        stop_xvfb(xvfb)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    sys.exit(main())
