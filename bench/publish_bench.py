#!/usr/bin/env python3
"""Publishing benchmarks against a real mosquitto broker on 127.0.0.1, printing figures.

  publish_bench.py BUILD_DIR throughput [RECORDS]
      One nivrec-record fed by nivrec-sim --fast: records a second acknowledged by the
      broker (goal: 20000 or more) and the recorder's CPU per record, without and then with
      a subscriber taking every record.
  publish_bench.py BUILD_DIR scale [RECORDERS] [SECONDS]
      RECORDERS recorders (default 50), each on its own simulated line at the pace of 115200
      baud, into one broker for SECONDS (default 60); a subscriber checks every seq of every
      station; prints the CPU each recorder used.
"""
import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import time


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_broker(work, port):
    os.makedirs(work, exist_ok=True)
    conf = os.path.join(work, "mosquitto.conf")
    with open(conf, "w") as f:
        f.write(f"listener {port} 127.0.0.1\nallow_anonymous true\npersistence false\n"
                "max_queued_messages 0\nmax_connections -1\n")
        if os.geteuid() == 0:
            f.write("user root\n")
    broker = subprocess.Popen(["mosquitto", "-c", conf], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    for _ in range(500):
        try:
            socket.create_connection(("127.0.0.1", port)).close()
            return broker
        except OSError:
            time.sleep(0.01)
    sys.exit("the broker did not start")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def start_checker(build, port, *args):
    checker = subprocess.Popen([os.path.join(build, "bench/bench_mqtt_seq_check"), str(port),
                                *map(str, args)], stdout=subprocess.PIPE, text=True)
    if checker.stdout.readline().strip() != "subscribed":
        sys.exit("the subscriber did not start")
    return checker


def start_line(build, *args):
    sim = subprocess.Popen([os.path.join(build, "tools/nivrec-sim"), *args],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    return sim, sim.stdout.readline().strip()


def start_recorder(build, work, port, station, line):
    return subprocess.Popen([os.path.join(build, "tools/record/nivrec-record"), "--wait", "--recordings",
                             os.path.join(work, station), "--publish",
                             f"mqtt://127.0.0.1:{port}", "--station", station, line],
                            stderr=subprocess.DEVNULL)


def acknowledged(work, station):
    try:
        with open(os.path.join(work, station, f"nivrec-publish-{station}.position")) as f:
            return int(re.search(r"^seq=(\d+)$", f.read(), re.M).group(1))
    except (OSError, AttributeError):
        return 0


def throughput(build, work, records, subscribed):
    port = free_port()
    broker = start_broker(work, port)
    checker = None
    if subscribed:
        checker = start_checker(build, port, "--expect", records, "--stations", 1,
                                "--seconds", 300)
    sim, line = start_line(build, "--fast", "--frames", str(records))
    started = time.monotonic()
    recorder = start_recorder(build, work, port, "bench", line)
    # The position file is saved once a second: the time it shows the last record is at most
    # a second late, so the rate below is a lower bound.
    while acknowledged(work, "bench") < records:
        time.sleep(0.02)
    elapsed = time.monotonic() - started
    cpu = cpu_seconds(recorder.pid)
    recorder.send_signal(signal.SIGTERM)
    recorder.wait()
    sim.wait()
    recorded = 0
    for name in os.listdir(os.path.join(work, "bench")):
        if name.endswith(".txt"):
            with open(os.path.join(work, "bench", name), "rb") as f:
                recorded += f.read().count(b"\n")
    print(f"{records} records from nivrec-sim --fast ({recorded} recorded), "
          f"{'with' if subscribed else 'without'} a subscriber:")
    print(f"  acknowledged by the broker: at least {records / elapsed:.0f} records/s "
          f"({elapsed:.2f} s from the recorder's start)")
    print(f"  recorder CPU: {cpu:.2f} s, {cpu / records * 1e6:.1f} us a record")
    if checker:
        out, _ = checker.communicate()
        station = re.search(r"distinct (\d+) highest (\d+) missing (\d+) duplicates (\d+)", out)
        rate = re.search(r"in ([\d.]+) s: (\d+) records/s", out)
        print(f"  subscriber: {station.group(1)} of {records} received, highest seq "
              f"{station.group(2)}, missing {station.group(3)}, duplicates {station.group(4)}, "
              f"{rate.group(2)} records/s first to last")
    broker.terminate()
    broker.wait()


def scale(build, work, recorders, seconds):
    port = free_port()
    broker = start_broker(work, port)
    checker = start_checker(build, port, "--seconds", seconds + 60)
    sims, procs = [], []
    for i in range(recorders):
        sim, line = start_line(build, "--baud", "115200")
        sims.append(sim)
        procs.append(start_recorder(build, work, port, f"station{i:02d}", line))
    time.sleep(seconds)
    cpu = [cpu_seconds(p.pid) for p in procs]
    broker_cpu = cpu_seconds(broker.pid)
    for s in sims:
        s.send_signal(signal.SIGTERM)
    for s in sims:
        s.wait()
    for p in procs:
        p.send_signal(signal.SIGTERM)
    for p in procs:
        p.wait()
    # What each recorder had acknowledged when it stopped: the subscriber must hold it all.
    acked = {}
    for i in range(recorders):
        name = f"station{i:02d}"
        with open(os.path.join(work, name, f"nivrec-publish-{name}.position")) as f:
            acked[name] = int(re.search(r"^seq=(\d+)$", f.read(), re.M).group(1))
    time.sleep(5)  # for the broker to deliver the last ones
    checker.send_signal(signal.SIGTERM)
    out, _ = checker.communicate()
    broker.terminate()
    broker.wait()
    got = {m.group(1): (int(m.group(2)), int(m.group(3)), int(m.group(4)), int(m.group(5)))
           for m in re.finditer(r"station (\S+) distinct (\d+) highest (\d+) missing (\d+) "
                                r"duplicates (\d+)", out)}
    complete = 0
    for name, n in sorted(acked.items()):
        distinct, highest, missing, _ = got.get(name, (0, 0, 0, 0))
        if missing == 0 and highest >= n:
            complete += 1
        else:
            print(f"  {name}: acknowledged {n}, subscriber has {distinct} up to {highest}, "
                  f"{missing} missing")
    total = sum(acked.values())
    print(f"{recorders} recorders at 115200 baud for {seconds} s: {total} records acknowledged, "
          f"{total / seconds / recorders:.0f} records/s a recorder")
    print(f"stations whose every seq 1..acknowledged reached the subscriber: {complete} of "
          f"{recorders}; missing seqs: {sum(g[2] for g in got.values())}; duplicates: "
          f"{sum(g[3] for g in got.values())}")
    per = [c / seconds * 100 for c in cpu]
    print(f"CPU a recorder: mean {sum(per) / len(per):.2f} %, min {min(per):.2f} %, "
          f"max {max(per):.2f} % of one core; broker {broker_cpu / seconds * 100:.1f} %")


def main():
    if len(sys.argv) < 3 or sys.argv[2] not in ("throughput", "scale"):
        sys.exit(__doc__)
    build = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory() as work:
        if sys.argv[2] == "throughput":
            records = int(sys.argv[3]) if len(sys.argv) > 3 else 300000
            throughput(build, os.path.join(work, "alone"), records, False)
            throughput(build, os.path.join(work, "subscribed"), records, True)
        else:
            scale(build, work, int(sys.argv[3]) if len(sys.argv) > 3 else 50,
                  int(sys.argv[4]) if len(sys.argv) > 4 else 60)


if __name__ == "__main__":
    main()
