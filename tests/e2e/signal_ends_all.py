#!/usr/bin/env python3
"""The real nivrec under Xvfb, its main window on a pseudo-terminal and the Stations window open
beside it: each of SIGTERM, SIGINT and SIGHUP ends the whole program within seconds, the main
window closed as Exit closes it (its recording finished, no lock left), whatever else is open.
Usage: signal_ends_all.py NIVREC
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import tty

import desktop
from desktop import wait_for


def run(nivrec, number):
    work = tempfile.mkdtemp(prefix='nivrec-e2e-signal-')
    folder = os.path.join(work, 'recordings')
    master, slave = os.openpty()
    tty.setraw(slave)
    program = os.path.join(work, 'nivrec')
    shutil.copy(nivrec, program)
    # A settings file beside the program makes its folder the settings folder.
    with open(os.path.join(work, 'CommCfg'), 'w') as f:
        f.write('[ComPort1]\r\nPort=%s\r\n' % os.ttyname(slave))
    with open(os.path.join(work, 'nivrec.ini'), 'w') as f:
        f.write('[Recording]\nFolder=%s\n' % folder)
    xvfb, display = desktop.start_xvfb()
    env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM='xcb', XDG_RUNTIME_DIR=work,
               HOME=work, XDG_CACHE_HOME=os.path.join(work, 'cache'))
    app = subprocess.Popen([program], env=env, cwd=work)
    try:
        wait_for(lambda: desktop.windows(env, ' - Nivrec$'), 'the main window')
        main = desktop.windows(env, ' - Nivrec$')[0]
        os.write(master, b'\x0212345678123456701234560453015 \n' * 3)
        desktop.xdo(env, 'windowfocus', '--sync', main, check=True)
        # Communication > Stations, from the keyboard as a user reaches it.
        desktop.xdo(env, 'key', '--delay', '200', 'alt+t', 't', check=True)
        wait_for(lambda: desktop.windows(env, '^Stations - Nivrec$'), 'the Stations window')
        app.send_signal(number)
        try:
            code = app.wait(10)
        except subprocess.TimeoutExpired:
            raise SystemExit('FAILED: %s left the program running' % signal.Signals(number).name)
        if code != 0:
            raise SystemExit('FAILED: exit status %d after %s' % (code,
                                                                  signal.Signals(number).name))
        left = [n for n in os.listdir(folder) if n.endswith('.lock')] \
            if os.path.isdir(folder) else []
        if left:
            raise SystemExit('FAILED: locks left behind: %s' % left)
    finally:
        if app.poll() is None:
            app.kill()
            app.wait()
        desktop.stop_xvfb(xvfb)
        os.close(master)
        os.close(slave)
        shutil.rmtree(work, ignore_errors=True)


def main():
    for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        run(sys.argv[1], number)
    print('PASSED')


if __name__ == '__main__':
    main()
