#!/usr/bin/env python3
"""Kills the real nivrec at random moments while records stream in, and checks its recording.

Records arrive through a pseudo-terminal at 115200 baud pace, numbered in their stamps. After
each SIGKILL the recording must hold exactly the records sent up to some moment: every record
sent at least 0.5 s before the kill, in order, none twice, none half, no NUL byte. The next
start reads it back and goes on in the same file. At the end the window is saved and closed
as a user would: the saved file holds exactly what the recording holds.
Usage: kill_test.py NIVREC [--kills N] [--seed S]   (prints the worst case it saw)
"""
import argparse
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import tty

from desktop import holds, start_xvfb, stop_xvfb, wait_for, xdo

PACE = 115200 / 10 / 32  # frames a second at 115200 baud, 8N1
GRACE = 0.5  # a record sent this long before a kill must be in the file (--grace)


def frame(n):
    """Record n: its number in the stamp and again in the first value (n / 1000)."""
    return b'\x02%08d%07d%07d%07d0\n' % (n, n % 10000000, 123456, 453015)


def number_of_value(text):
    return round(float(text) * 1000)


LINE = re.compile(rb'^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z\t(\d\d)/(\d\d)/(\d\d)/(\d\d), '
                  rb'([0-9.]+), 12\.3456, 45\.3015\r\n$')


def read_recording(folder):
    files = sorted(f for f in os.listdir(folder) if f.endswith('.txt'))
    if len(files) != 1:
        raise SystemExit('FAILED: expected one recording, found %s' % files)
    with open(os.path.join(folder, files[0]), 'rb') as f:
        data = f.read()
    if b'\0' in data:
        raise SystemExit('FAILED: a NUL byte in the recording')
    if data and not data.endswith(b'\r\n'):
        raise SystemExit('FAILED: the recording ends in half a line: %r' % data[-60:])
    numbers = []
    for line in data.splitlines(keepends=True):
        m = LINE.match(line)
        if not m:
            raise SystemExit('FAILED: a line that is not a whole record: %r' % line)
        n = int(b''.join(m.groups()[:4]))
        if number_of_value(m.group(5)) != n % 10000000:
            raise SystemExit('FAILED: a record that was not sent: %r' % line)
        numbers.append(n)
    return files[0], numbers


class Sender:
    """Writes numbered frames at the line's pace; remembers when each left."""

    def __init__(self, master):
        self.master = master
        self.sent = {}  # number -> time it was written
        self.next = 0
        self.running = False

    def start(self):
        self.running = True
        self.thread = threading.Thread(target=self.run)
        self.thread.start()

    def run(self):
        began, first = time.monotonic(), self.next
        while self.running:
            due = first + int((time.monotonic() - began) * PACE)
            while self.next <= due and self.running:
                os.write(self.master, frame(self.next))
                self.sent[self.next] = time.monotonic()
                self.next += 1
            time.sleep(0.005)

    def stop(self):
        self.running = False
        self.thread.join()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('nivrec')
    ap.add_argument('--kills', type=int, default=5)
    ap.add_argument('--seed', type=int, default=None)
    ap.add_argument('--grace', type=float, default=GRACE,
                    help='seconds; more for a slow build on a busy machine')
    args = ap.parse_args()
    grace = args.grace
    rng = random.Random(args.seed)

    work = tempfile.mkdtemp(prefix='nivrec-kill-')
    recordings = os.path.join(work, 'recordings')
    runtime = os.path.join(work, 'runtime')
    os.makedirs(runtime, 0o700)
    program = os.path.join(work, 'nivrec')
    shutil.copy(args.nivrec, program)
    master, slave = os.openpty()
    tty.setraw(slave)
    device = os.ttyname(slave)
    with open(os.path.join(work, 'CommCfg'), 'w') as f:
        f.write('[ComPort1]\r\nPort=%s\r\nBaudRate=115200\r\n' % device)
    with open(os.path.join(work, 'nivrec.ini'), 'w') as f:
        f.write('[Recording]\nFolder=%s\n' % recordings)
    xvfb, display = start_xvfb()
    env = dict(os.environ, DISPLAY=display,
               QT_QPA_PLATFORM='xcb', XDG_RUNTIME_DIR=runtime, HOME=work)
    sender = Sender(master)
    app = None
    worst_lag = 0.0
    excused = set()  # sent in a run's last grace seconds and gone with it
    try:
        for kill in range(args.kills + 1):
            com_cfg = os.path.join(work, 'ComCfg')
            if os.path.exists(com_cfg):
                os.remove(com_cfg)
            app = subprocess.Popen([program], cwd=work, env=env, stderr=subprocess.DEVNULL)
            # An open purges the line, then writes ComCfg: from then on it listens.
            wait_for(lambda: holds(app.pid, device) and os.path.exists(com_cfg), 'the line to open',
                     timeout=20)
            sender.start()
            if kill == args.kills:
                break
            time.sleep(rng.uniform(0.3, 3.0))
            app.send_signal(signal.SIGKILL)
            killed = time.monotonic()
            app.wait()
            sender.stop()
            name, numbers = read_recording(recordings)
            if numbers != sorted(set(numbers)):
                raise SystemExit('FAILED: records out of order or twice after kill %d' % kill)
            have = set(numbers)
            due = [n for n, t in sender.sent.items() if t <= killed - grace and n not in excused]
            missing = [n for n in due if n not in have]
            if missing:
                raise SystemExit('FAILED: kill %d lost %d records sent %.1f s or more before '
                                 'it (%d to %d; the file holds %d to %d; sent %d to %d)' %
                                 (kill, len(missing), grace, missing[0], missing[-1], min(have),
                                  max(have), min(sender.sent), max(sender.sent)))
            if not have <= set(sender.sent):
                raise SystemExit('FAILED: the recording holds records never sent')
            newest = max(have) if have else None
            if newest is not None:
                worst_lag = max(worst_lag, killed - sender.sent[newest])
            # What the program had not written when it died is gone with it (and from the line,
            # which the next open purges): the next run's numbers go on after the sender's.
            excused |= set(sender.sent) - have
        # The last run: its window shows the restored records, then new ones; saved and
        # closed as a user would, the saved file holds what the recording holds.
        time.sleep(1.5)
        sender.stop()
        time.sleep(1.0)
        # The restore's notice asks nothing; the user closes it first.
        for notice in xdo(env, 'search', '--onlyvisible', '--name', '^NIVREC$').split():
            xdo(env, 'windowfocus', '--sync', notice)
            xdo(env, 'key', 'Return')
        main_window = xdo(env, 'search', '--onlyvisible', '--name', ' - Nivrec$').split()[0]
        xdo(env, 'windowfocus', '--sync', main_window)
        time.sleep(0.3)
        xdo(env, 'key', 'ctrl+F1')
        wait_for(lambda: xdo(env, 'search', '--onlyvisible', '--name', 'Save As').strip(),
                 'the save dialog', timeout=30)
        dialog = xdo(env, 'search', '--onlyvisible', '--name', 'Save As').split()[0]
        xdo(env, 'windowfocus', '--sync', dialog)
        time.sleep(0.5)
        saved = os.path.join(work, 'all.TXT')
        xdo(env, 'type', '--delay', '20', saved)
        xdo(env, 'key', 'Return')
        wait_for(lambda: os.path.exists(saved), 'the saved file', timeout=30)
        xdo(env, 'windowfocus', '--sync', main_window)
        for keys in (['alt+f'], ['Up', 'Return']):
            xdo(env, 'key', '--delay', '80', *keys)
            time.sleep(0.4)
        wait_for(lambda: app.poll() is not None, 'the program to end', timeout=30)
        name, numbers = read_recording(recordings)
        if os.path.exists(os.path.join(recordings, name + '.lock')):
            raise SystemExit('FAILED: a clean exit left the lock')
        with open(saved, 'rb') as f:
            shown = [number_of_value(line.split(b', ')[0]) for line in f.read().split(b'\r\n')[:-1]]
        if shown != [n % 10000000 for n in numbers]:
            raise SystemExit('FAILED: the window held %d records, the recording %d, or others' %
                             (len(shown), len(numbers)))
        print('%d kills: no record sent %.1f s before a kill was lost; worst time from a '
              'record leaving the line to the kill with it the newest in the file: %.3f s; '
              '%d records in the recording' % (args.kills, grace, worst_lag, len(numbers)))
        print('1 passed, 0 failed')
        return 0
    finally:
        if sender.running:
            sender.stop()
        if app and app.poll() is None:
            app.kill()
        stop_xvfb(xvfb)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    sys.exit(main())
