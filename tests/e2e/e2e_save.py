#!/usr/bin/env python3
"""The real nivrec under Xvfb, driven with xdotool as a user would drive it.

Records arrive through a pseudo-terminal named in a "CommCfg" beside the executable;
Ctrl+F1 saves them, View Extra switches to full lines, Exit asks about unsaved records.
Usage: e2e_save.py NIVREC [SCREENSHOT.png]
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

NIVREC = sys.argv[1]
SHOT = sys.argv[2] if len(sys.argv) > 2 else None


def frame(n):
    return b'\x02%08d%07d%07d%07d0\n' % (6103107 + n, 1234567 + n, 123456 + n * 3, 453015 - n)


def strip_zeros(s):
    i = 0
    while i < len(s) and s[i] == '0' and not (i + 1 < len(s) and s[i + 1] == '.'):
        i += 1
    return s[i:]


def full_line(n):
    t = frame(n)[1:31].decode()
    a = '/'.join([t[0:2], t[2:4], t[4:6], t[6:8]])
    b = strip_zeros(t[8:12] + '.' + t[12:15])
    c = strip_zeros(t[15:18] + '.' + t[18:22])
    d = strip_zeros(t[22:25] + '.' + t[25:29])
    return ', '.join([a, b, c, d])


def xdo(*args, check=True):
    return desktop.xdo(env, *args, check=check)


def window(name):
    found = desktop.windows(env, name)
    return found[0] if found else None


def key(*keys):
    xdo('key', '--delay', '80', *keys)
    time.sleep(0.4)


def focus(name):
    wait_for(lambda: window(name), 'window ' + name)
    xdo('windowfocus', '--sync', window(name))
    time.sleep(0.3)


def file_text(path):
    with open(path, 'rb') as f:
        return f.read()


work = tempfile.mkdtemp(prefix='nivrec-e2e-')
xvfb, display = desktop.start_xvfb()
env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM='xcb', XDG_RUNTIME_DIR=work,
           XDG_DATA_HOME=os.path.join(work, 'data'))  # its recordings stay in the test's folder
app = None
try:
    master, slave = os.openpty()
    tty.setraw(slave)
    program = os.path.join(work, 'nivrec')
    shutil.copy(NIVREC, program)
    with open(os.path.join(work, 'CommCfg'), 'w') as f:
        f.write('[ComPort1]\r\nPort=%s\r\nBaudRate=9600\r\n' % os.ttyname(slave))

    app = subprocess.Popen([program], cwd=work, env=env)
    wait_for(lambda: window(' - Nivrec$'), 'the main window')
    for n in range(5):
        os.write(master, frame(n))
    time.sleep(1)
    focus(' - Nivrec$')

    # Ctrl+F1: the save dialog asks for a name; ".TXT" is added.
    key('ctrl+F1')
    wait_for(lambda: window('Save As'), 'the save dialog')
    xdo('type', '--delay', '20', os.path.join(work, 'records'))
    key('Return')
    saved = os.path.join(work, 'records.TXT')
    wait_for(lambda: os.path.exists(saved), 'the saved file')
    expected_short = ''.join(full_line(n)[13:] + '\r\n' for n in range(5)).encode()
    wait_for(lambda: file_text(saved) == expected_short, 'short lines in the file')

    # View Extra from the Edit menu, then Ctrl+F1 writes the full lines to the same file.
    focus(' - Nivrec$')
    key('alt+e')
    key('Up', 'Return')
    key('ctrl+F1')
    expected_full = ''.join(full_line(n) + '\r\n' for n in range(5)).encode()
    wait_for(lambda: file_text(saved) == expected_full, 'full lines in the same file')
    if window('Save As'):
        raise SystemExit('FAILED: the second save asked for a name')

    if SHOT and shutil.which('import'):  # a picture for review, where ImageMagick is there
        subprocess.run(['import', '-window', 'root', SHOT], env=env, check=False)

    # Unsaved records: Exit asks; Cancel keeps the program, No ends it.
    os.write(master, frame(5))
    time.sleep(0.5)
    focus(' - Nivrec$')
    key('alt+f')
    key('Up', 'Return')
    wait_for(lambda: window('NIVREC'), 'the save question')
    key('Escape')
    time.sleep(0.5)
    if app.poll() is not None:
        raise SystemExit('FAILED: Cancel ended the program')
    focus(' - Nivrec$')
    key('alt+f')
    key('Up', 'Return')
    wait_for(lambda: window('NIVREC'), 'the save question again')
    key('alt+n')
    wait_for(lambda: app.poll() is not None, 'the program to end')
    if app.returncode != 0:
        raise SystemExit('FAILED: exit code %d' % app.returncode)
    if file_text(saved) != expected_full:
        raise SystemExit('FAILED: No changed the saved file')
    print('1 passed, 0 failed')
finally:
    if app and app.poll() is None:
        app.kill()
    desktop.stop_xvfb(xvfb)
    shutil.rmtree(work, ignore_errors=True)
