"""What the end-to-end tests share: a display of their own, xdotool, waiting for a state."""
import os
import subprocess
import time


def start_xvfb(*extra):
    """Starts Xvfb on a free display and waits until it takes clients; returns
    (process, ':N')."""
    xvfb = subprocess.Popen(['Xvfb', '-displayfd', '1', *extra, '-screen', '0', '1024x768x24',
                             '-nolisten', 'tcp', '-noreset'], stdout=subprocess.PIPE)
    display = ':' + xvfb.stdout.readline().decode().strip()
    wait_for(lambda: subprocess.run(['xdpyinfo', '-display', display], capture_output=True)
             .returncode == 0, 'Xvfb on ' + display)
    return xvfb, display


def stop_xvfb(xvfb):
    """Ends Xvfb and waits for it, so that the next test's server finds its display free."""
    xvfb.terminate()
    try:
        xvfb.wait(10)
    except subprocess.TimeoutExpired:
        xvfb.kill()
        xvfb.wait()


def wait_for(check, what, timeout=15, context=None):
    end = time.time() + timeout
    while time.time() < end:
        if check():
            return
        time.sleep(0.05)
    raise SystemExit('FAILED: timed out waiting for ' + what +
                     (' (%s)' % context() if context else ''))


def xdo(env, *args, check=False):
    return subprocess.run(['xdotool', *args], env=env, capture_output=True, text=True,
                          check=check).stdout.strip()


def windows(env, name):
    out = xdo(env, 'search', '--onlyvisible', '--name', name)
    return out.split('\n') if out else []


def holds(pid, device):
    """Whether process pid has device open."""
    try:
        return any(os.readlink('/proc/%d/fd/%s' % (pid, fd)) == device
                   for fd in os.listdir('/proc/%d/fd' % pid))
    except OSError:
        return False
