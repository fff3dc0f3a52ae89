#!/usr/bin/env python3
"""Several ports in one nivrec: CPU of N windows against one, every record checked.

  ports_bench.py BUILD_DIR [PORTS] [SECONDS]
      Runs the real nivrec of BUILD_DIR under an Xvfb of its own twice, first with one window
      on one virtual serial line, then with PORTS windows (default 8), one per line
      (`nivrec --port ... --port ...`). Every line gets numbered records at the pace of
      115200 baud for SECONDS (default 60). Prints the program's CPU over the run, and checks
      that each port has one recording holding every record sent to it, in order, once.
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import tty

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tests', 'e2e'))
from desktop import holds, start_xvfb, stop_xvfb, wait_for  # noqa: E402

PACE = 115200 / 10 / 32  # records a second at 115200 baud, 8N1
LINE = re.compile(rb'\t(\d\d)/(\d\d)/(\d\d)/(\d\d), ')


def frame(n):
    return b'\x02%08d%07d%07d%07d0\n' % (n, n % 10000000, 123456, 453015)


def cpu_seconds(pid):
    with open('/proc/%d/stat' % pid) as f:
        fields = f.read().rsplit(')', 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf('SC_CLK_TCK')


class Senders:
    """Writes numbered records to every line at the line's pace, from one thread."""

    def __init__(self, masters):
        self.masters = masters
        self.sent = [0] * len(masters)
        self.running = True
        self.thread = threading.Thread(target=self.run)
        self.thread.start()

    def run(self):
        began = time.monotonic()
        while self.running:
            due = int((time.monotonic() - began) * PACE)
            for i, master in enumerate(self.masters):
                first = i * 10000000 + self.sent[i]
                count = due - self.sent[i]
                if count > 0:
                    os.write(master, b''.join(frame(first + k) for k in range(count)))
                    self.sent[i] = due
            time.sleep(0.01)

    def stop(self):
        self.running = False
        self.thread.join()


def run(nivrec, ports, seconds):
    work = tempfile.mkdtemp(prefix='nivrec-ports-')
    folder = os.path.join(work, 'recordings')
    runtime = os.path.join(work, 'runtime')
    os.makedirs(runtime, 0o700)
    program = os.path.join(work, 'nivrec')
    shutil.copy(nivrec, program)
    lines = []
    for _ in range(ports):
        master, slave = os.openpty()
        tty.setraw(slave)
        lines.append((master, slave, os.ttyname(slave)))
    with open(os.path.join(work, 'ComCfg'), 'w') as f:
        f.write('[ComPort1]\r\nPort=%s\r\nBaudRate=115200\r\n' % lines[0][2])
    with open(os.path.join(work, 'nivrec.ini'), 'w') as f:
        f.write('[Recording]\nFolder=%s\n' % folder)
    xvfb, display = start_xvfb()
    env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM='xcb', XDG_RUNTIME_DIR=runtime,
               HOME=work, XDG_CACHE_HOME=os.path.join(work, 'cache'))
    args = [program]
    for line in lines:
        args += ['--port', line[2]]
    app = subprocess.Popen(args, cwd=work, env=env, stderr=subprocess.DEVNULL)
    senders = None
    try:
        wait_for(lambda: all(holds(app.pid, line[2]) for line in lines), 'every line to open',
                 timeout=60)
        time.sleep(1)
        senders = Senders([line[0] for line in lines])
        time.sleep(3)  # past the start
        cpu0, t0, sent0 = cpu_seconds(app.pid), time.monotonic(), sum(senders.sent)
        time.sleep(seconds)
        used, measured = cpu_seconds(app.pid) - cpu0, sum(senders.sent) - sent0
        cpu = used / (time.monotonic() - t0)
        senders.stop()
        time.sleep(1)
        app.send_signal(signal.SIGTERM)
        app.wait(60)
        problems = []
        names = sorted(n for n in os.listdir(folder) if n.endswith('.txt'))
        for i, line in enumerate(lines):
            tag = '-' + re.sub(r'^/dev/pts/', 'pts', line[2]) + '-'
            mine = [n for n in names if tag in n]
            if len(mine) != 1:
                problems.append('%s: %d recordings' % (line[2], len(mine)))
                continue
            with open(os.path.join(folder, mine[0]), 'rb') as f:
                got = [int(b''.join(m.groups())) for m in LINE.finditer(f.read())]
            want = list(range(i * 10000000, i * 10000000 + senders.sent[i]))
            if got != want:
                problems.append('%s: %d records recorded, %d sent' % (line[2], len(got),
                                                                      len(want)))
        return cpu, used / max(measured, 1), sum(senders.sent), problems
    finally:
        if senders and senders.running:
            senders.stop()
        if app.poll() is None:
            app.kill()
        stop_xvfb(xvfb)
        for line in lines:
            os.close(line[0])
            os.close(line[1])
        shutil.rmtree(work, ignore_errors=True)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    nivrec = os.path.join(sys.argv[1], 'app', 'nivrec')
    ports = int(sys.argv[2]) if len(sys.argv) > 2 else 8
    seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 60
    print('%d s at 115200 baud pace per line, windows shown, recording on' % seconds)
    print('%6s %10s %12s %16s  %s' % ('ports', 'records', 'CPU', 'CPU per record', 'check'))
    failed = False
    for n in (1, ports):
        cpu, per_record, records, problems = run(nivrec, n, seconds)
        failed |= bool(problems)
        print('%6d %10d %11.1f%% %13.1f us  %s' % (
            n, records, cpu * 100, per_record * 1e6,
            '; '.join(problems) if problems else 'every record once, one recording per port'))
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
