#!/usr/bin/env python3
"""The real nivrec under Xvfb, records streaming all along: Communication Setup opened and closed
unchanged loses none, and Exit keeps every record sent before it was confirmed.

A pseudo-terminal brings numbered records at 9600 baud pace. Setup is opened with Ctrl+S while
they stream and closed with Escape; the line must stay open throughout. Then Exit: while the
save question is shown, a last burst is sent, and No is pressed at once. The recording must then
hold every record sent, in order, once each.
Usage: e2e_capture.py NIVREC
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import tty

import desktop
from desktop import holds, wait_for

NIVREC = sys.argv[1]
PACE = 9600 / 10 / 32  # records a second
LINE = re.compile(rb'^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z\t(\d\d)/(\d\d)/(\d\d)/(\d\d), ')


def frame(n):
    """Record n: its number in the stamp."""
    return b'\x02%08d%07d%07d%07d0\n' % (n, n % 10000000, 123456, 453015)


class Sender:
    def __init__(self, master):
        self.master = master
        self.next = 0
        self.running = True
        self.lock = threading.Lock()
        self.thread = threading.Thread(target=self.run)
        self.thread.start()

    def send(self, count):
        with self.lock:
            os.write(self.master, b''.join(frame(self.next + i) for i in range(count)))
            self.next += count

    def run(self):
        while self.running:
            self.send(1)
            time.sleep(1 / PACE)

    def stop(self):
        self.running = False
        self.thread.join()


def recorded(folder):
    numbers = []
    for name in sorted(os.listdir(folder)):
        if not name.endswith('.txt'):
            continue
        with open(os.path.join(folder, name), 'rb') as f:
            for line in f.read().splitlines():
                m = LINE.match(line)
                if not m:
                    raise SystemExit('FAILED: not a record: %r' % line)
                numbers.append(int(b''.join(m.groups())))
    return numbers


def main():
    work = tempfile.mkdtemp(prefix='nivrec-e2e-capture-')
    xvfb, display = desktop.start_xvfb()
    env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM='xcb', XDG_RUNTIME_DIR=work,
               XDG_DATA_HOME=os.path.join(work, 'data'))
    app = sender = None

    def window(name):
        found = desktop.windows(env, name)
        return found[0] if found else None

    def key(*keys):
        desktop.xdo(env, 'key', '--delay', '80', *keys, check=True)

    def focus(name):
        wait_for(lambda: window(name), 'window ' + name)
        desktop.xdo(env, 'windowfocus', '--sync', window(name), check=True)
        time.sleep(0.3)

    try:
        master, slave = os.openpty()
        tty.setraw(slave)
        device = os.ttyname(slave)
        program = os.path.join(work, 'nivrec')
        shutil.copy(NIVREC, program)
        with open(os.path.join(work, 'CommCfg'), 'w') as f:
            f.write('[ComPort1]\r\nPort=%s\r\nBaudRate=9600\r\n' % device)
        app = subprocess.Popen([program], cwd=work, env=env)
        wait_for(lambda: window(' - Nivrec$'), 'the main window')
        wait_for(lambda: holds(app.pid, device), 'the line to be opened')
        sender = Sender(master)
        time.sleep(1)

        # Communication Setup while records stream, closed unchanged: the line never closes.
        focus(' - Nivrec$')
        key('ctrl+s')
        wait_for(lambda: window('^Communication Setup$'), 'the setup dialog')
        for _ in range(15):
            if not holds(app.pid, device):
                raise SystemExit('FAILED: the line closed while Setup was open')
            time.sleep(0.1)
        focus('^Communication Setup$')
        key('Escape')
        wait_for(lambda: not window('^Communication Setup$'), 'the setup dialog to close')
        if window('^Warning$'):
            raise SystemExit('FAILED: closing Setup unchanged warned')
        time.sleep(1)

        # Exit: the save question, a last burst meanwhile, No at once.
        focus(' - Nivrec$')
        key('alt+f')
        time.sleep(0.4)
        key('Up', 'Return')
        # xdotool matches names without regard to case: the question is "NIVREC" alone.
        wait_for(lambda: any(desktop.xdo(env, 'getwindowname', w) == 'NIVREC'
                             for w in desktop.windows(env, '^NIVREC$')), 'the save question')
        sender.stop()
        sender.send(20)
        key('alt+n')
        wait_for(lambda: app.poll() is not None, 'the program to end')
        if app.returncode != 0:
            raise SystemExit('FAILED: exit code %d' % app.returncode)

        numbers = recorded(os.path.join(work, 'data', 'nivrec', 'recordings'))
        if numbers != list(range(sender.next)):
            missing = sorted(set(range(sender.next)) - set(numbers))
            raise SystemExit('FAILED: %d records sent, %d recorded; missing %s' %
                             (sender.next, len(numbers), missing[:20]))
        print('%d records sent, all recorded once, in order' % sender.next)
        print('1 passed, 0 failed')
        return 0
    finally:
        if sender and sender.running:
            sender.stop()
        if app and app.poll() is None:
            app.kill()
        desktop.stop_xvfb(xvfb)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    sys.exit(main())
