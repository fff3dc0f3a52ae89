#!/usr/bin/env python3
"""The installed nivrec as an ordinary user would meet it, under Xvfb.

Installs the build into a temporary prefix, then starts bin/nivrec as an unprivileged user made
for the test (own home, working folder it cannot write): a CommCfg in ~/.config/nivrec opens a
pseudo-terminal with no warning and ComCfg appears beside it; the next start without CommCfg
opens the same line again; nothing is written beside the executable. Run as root, the same
writes nothing under the prefix either. Needs root (to make the user); skipped otherwise.
Usage: installed_user.py BUILD_DIR
"""
import os
import pwd
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import tty

from desktop import holds, start_xvfb, stop_xvfb, wait_for, windows

SKIP = 77
USER = 'nivrec-e2e'


def launch(program, cwd, env, device, user=None):
    """Starts the program and checks it opened device with no warning and no notice."""
    def demote():
        if user:
            os.setgroups([])
            os.setgid(user.pw_gid)
            os.setuid(user.pw_uid)
    # A lock left by a killed root process on a reused pseudo-terminal number cannot be
    # removed by the user; the line itself is new, so any lock on it is stale.
    lock = '/run/lock/LCK..' + device[len('/dev/'):].replace('/', '_')
    if os.path.exists(lock):
        os.remove(lock)
    app = subprocess.Popen([program], cwd=cwd, env=env, preexec_fn=demote)
    try:
        wait_for(lambda: windows(env, ' - Nivrec$'), 'the main window', context=lambda: [
            subprocess.run(['xdotool', 'getwindowname', w], env=env, capture_output=True,
                           text=True).stdout.strip() for w in windows(env, '.')])
        wait_for(lambda: holds(app.pid, device), 'the line to be opened')
        time.sleep(0.5)
        if windows(env, '^Warning$'):
            raise SystemExit('FAILED: a warning was shown')
        # xdotool matches names without regard to case: the question is "NIVREC" alone.
        names = [subprocess.run(['xdotool', 'getwindowname', w], env=env, capture_output=True,
                                text=True).stdout.strip() for w in windows(env, '^NIVREC$')]
        if 'NIVREC' in names:
            raise SystemExit('FAILED: a notice was shown (a recording left open?)')
        if app.poll() is not None:
            raise SystemExit('FAILED: the program ended')
        return app
    except BaseException:
        if app.poll() is None:
            app.kill()
            app.wait(10)
        raise


def run_once(program, cwd, env, device, user=None):
    """Starts the program, checks it opened device with no warning, and ends it."""
    app = launch(program, cwd, env, device, user)
    try:
        # Exit from the File menu, as a user ends it: the line is closed properly.
        main = windows(env, ' - Nivrec$')[0]
        subprocess.run(['xdotool', 'windowfocus', '--sync', main], env=env, check=True)
        for keys in (['alt+f'], ['Up', 'Return']):
            subprocess.run(['xdotool', 'key', '--delay', '80', *keys], env=env, check=True)
            time.sleep(0.4)
        wait_for(lambda: app.poll() is not None, 'the program to end')
    finally:
        if app.poll() is None:
            app.kill()
            app.wait(10)


def read(path):
    with open(path, encoding='utf-8') as f:
        return f.read()


def main():
    if os.geteuid() != 0:
        print('skipped: needs root to make a test user')
        return SKIP
    build = sys.argv[1]
    work = tempfile.mkdtemp(prefix='nivrec-installed-')
    os.chmod(work, 0o755)
    prefix = os.path.join(work, 'prefix')
    subprocess.run(['cmake', '--install', build, '--prefix', prefix], check=True,
                   stdout=subprocess.DEVNULL)
    program = os.path.join(prefix, 'bin', 'nivrec')
    bin_before = sorted(os.listdir(os.path.dirname(program)))

    try:
        pwd.getpwnam(USER)
    except KeyError:
        subprocess.run(['useradd', '--system', '--no-create-home', '--shell', '/usr/sbin/nologin',
                        USER], check=True)
    user = pwd.getpwnam(USER)
    home = os.path.join(work, 'home')
    config = os.path.join(home, '.config', 'nivrec')
    os.makedirs(config)
    runtime = os.path.join(home, 'runtime')
    os.makedirs(runtime, 0o700)
    for d in (home, os.path.join(home, '.config'), config, runtime):
        os.chown(d, user.pw_uid, user.pw_gid)

    xvfb, display = start_xvfb('-ac')  # the test user's program may use it too
    try:
        master, slave = os.openpty()
        tty.setraw(slave)
        device = os.ttyname(slave)
        os.chown(device, user.pw_uid, -1)
        with open(os.path.join(config, 'CommCfg'), 'w') as f:
            f.write('[ComPort1]\r\nPort=%s\r\n' % device)
        env = {'DISPLAY': display, 'HOME': home, 'PATH': '/usr/bin:/bin', 'QT_QPA_PLATFORM': 'xcb',
               'XDG_RUNTIME_DIR': runtime}

        run_once(program, prefix, env, device, user)  # the prefix is root's: it cannot write
        com_cfg = os.path.join(config, 'ComCfg')
        if not os.path.exists(com_cfg) or 'Port=%s' % device not in read(com_cfg):
            raise SystemExit('FAILED: no ComCfg naming the line in ~/.config/nivrec')

        os.remove(os.path.join(config, 'CommCfg'))
        os.remove(com_cfg)  # written again by the next open, so it shows the open happened
        with open(com_cfg, 'w') as f:
            f.write('[ComPort1]\r\nPort=%s\r\n' % device)
        os.chown(com_cfg, user.pw_uid, user.pw_gid)
        run_once(program, prefix, env, device, user)
        if 'FlowControl=None' not in read(com_cfg):
            raise SystemExit('FAILED: the second start did not store its settings')

        # SIGTERM, as a logout or a service manager ends it: what came is in the recording, which
        # is closed, and the line is let go, so the next start opens it again with no notice.
        recordings = os.path.join(home, '.local', 'share', 'nivrec', 'recordings')
        payload = b'06103107123456701234560453015' + b'0'
        for run in range(2):
            app = launch(program, prefix, env, device, user)
            os.write(master, (b'\x02' + payload + b'\n') * 5)
            time.sleep(0.02)  # still on its way when the signal comes
            app.send_signal(signal.SIGTERM)
            wait_for(lambda: app.poll() is not None, 'the program to end on SIGTERM')
            names = sorted(os.listdir(recordings))
            if any(n.endswith('.lock') for n in names):
                raise SystemExit('FAILED: SIGTERM left a lock: %s' % names)
            lines = sum(read(os.path.join(recordings, n)).count('\n') for n in names
                        if n.endswith('.txt'))  # not the events file beside them
            if lines != 5 * (run + 1):
                raise SystemExit('FAILED: %d records recorded after SIGTERM, not %d' %
                                 (lines, 5 * (run + 1)))

        # As root, with a CommCfg of its own: nothing lands beside the executable either.
        root_home = os.path.join(work, 'root-home')
        os.makedirs(os.path.join(root_home, '.config', 'nivrec'))
        with open(os.path.join(root_home, '.config', 'nivrec', 'CommCfg'), 'w') as f:
            f.write('[ComPort1]\r\nPort=%s\r\n' % device)
        root_runtime = os.path.join(root_home, 'runtime')
        os.makedirs(root_runtime, 0o700)
        run_once(program, prefix, dict(env, HOME=root_home, XDG_RUNTIME_DIR=root_runtime), device)
        if not os.path.exists(os.path.join(root_home, '.config', 'nivrec', 'ComCfg')):
            raise SystemExit('FAILED: root\'s ComCfg is not in its ~/.config/nivrec')

        if sorted(os.listdir(os.path.dirname(program))) != bin_before:
            raise SystemExit('FAILED: something was written beside the executable: %s' %
                             sorted(set(os.listdir(os.path.dirname(program))) - set(bin_before)))
        print('1 passed, 0 failed')
        return 0
    finally:
        stop_xvfb(xvfb)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    sys.exit(main())
