#!/usr/bin/env python3
"""Chaos runs of the updater against the simulated mouse.

Each run draws a fault schedule from its seed, runs

    r88vanta-update --simulate=<faults> --console --yes --json --wait W --hid-trace T

once in private folders, and checks what the run claims against the HID trace:

  exit 0  the whole image went to the bootloader, in order, in the last transfer,
          and the mouse came back in application mode reporting the image's
          version ("updated"); or nothing was written and the mouse already ran
          the package's firmware or newer ("up-to-date")
  exit 1  the failure text, the line beneath it and the outcome "failed"
  exit 3  --wait ran out (said on standard error, and not before W seconds);
          a mouse said to be left in its bootloader did leave application mode
  never   any other exit status, or a run that outlives W plus the slack
  always  standard output is JSON lines ending in one outcome whose exitStatus
          is the process's; an update is offered only to an older mouse

Run i uses seed BASE+i, so "--seed N --runs 1" draws run N's faults again.
The updater itself is not deterministic (threads, timers), so a repeated run
can take another path through the same faults.
"""

import argparse
import binascii
import json
import os
import random
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from collections import Counter

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
DEFAULT_BINARY = os.path.join(ROOT, "build", "default", "app", "r88vanta-update")

TIME_SCALE = "20"

# Product ids of the mouse as the build under test carries them.
APPLICATION_PID = 0x0001
BOOTLOADER_PID = 0x0002

FEATURE_FIRMWARE_INFO = 0x0003
FEATURE_DFU = 0x00D0
DFU_START_FUNCTION = 4
IMAGE_MAGIC = b"R88F"
STATUS_COMPLETE = 2
PACKET_SIZE = 16
# Packets of the packaged image; only used to aim faults at them.
IMAGE_PACKETS = 2820

FAILURE_TEXT = "The firmware updated failed. Please wait 10 seconds for the application to retry."
LEFT_IN_BOOTLOADER = "the mouse is left in its bootloader"
ADVICE = {
    "transfer-failed": "Nothing will retry by itself: unplug the mouse, plug it in again and run the updater again "
                       "(-v shows the details).",
    "restart-timeout": "The mouse did not come back after its restart. Unplug it, plug it in again and run the "
                       "updater again: it finds a mouse left in its bootloader and finishes the update.",
    "restart-refused": "The mouse did not restart into its bootloader and was not changed. Unplug it, plug it in "
                       "again and run the updater again.",
}


# ---- the fault schedule --------------------------------------------------------


def log_uniform(r, low, high):
    return int(round(low * (high / low) ** r.random()))


def packet_number(r):
    """A DFU packet: often the first or last ones, sometimes one never sent."""
    roll = r.random()
    if roll < 0.25:
        return r.choice([1, 2, 3, 4, IMAGE_PACKETS - 1, IMAGE_PACKETS])
    if roll < 0.30:
        return r.randint(IMAGE_PACKETS + 1, IMAGE_PACKETS + 200)
    return r.randint(1, IMAGE_PACKETS)


def f_latency(r):
    return {"latency": r.choice([1, 1, 2, 3])}


def f_drop_every(r):
    return {"drop-every": log_uniform(r, 40, 20000)}


def f_delay_every(r):
    # Beyond 3 s a reply comes after its exchange has given up on it.
    delay = r.randint(10, 500) if r.random() < 0.6 else r.randint(500, 4500)
    # At most about ten seconds of delays per transfer.
    floor = max(50, IMAGE_PACKETS * delay // 10000)
    return {"delay-every": log_uniform(r, floor, max(floor, 6000)), "delay-ms": delay}


def f_silence(r):
    return {"silence": r.choice(["application", "bootloader", "bootloader", "all"])}


def f_error_feature(r):
    out = {"error-feature": r.choice(["0003", "00c2", "00d0", "8100", "8070", "0001", "0005", "0020"])}
    if r.random() < 0.5:
        out["error-code"] = r.randint(1, 255)
    return out


def f_missing(r):
    pool = ["8100", "8070", "00c2", "0003", "00d0", "0005", "0020"]
    return {"missing": "+".join(r.sample(pool, r.randint(1, 2)))}


def f_dfu_delay(r):
    return {"dfu-delay": r.randint(0, 2500)}


def f_restart_delay(r):
    return {"restart-delay": r.randint(0, 2500)}


def f_drop_packet(r):
    return {"drop-packet": packet_number(r)}


def f_error_packet(r):
    out = {"error-packet": packet_number(r)}
    if r.random() < 0.4:
        out["error-status"] = r.randint(4, 255)
    if r.random() < 0.6:
        out["error-times"] = r.randint(0, 4)
    return out


def f_unplug(r):
    out = {"unplug-at": packet_number(r)}
    if r.random() < 0.9:
        out["replug-ms"] = r.randint(0, 2500)
    return out


def f_refuse_restart(r):
    return {"refuse-restart": r.choice(["1", "yes", "on"])}


def f_busy(r):
    ms = r.choice([None, 0, 1, 5, 20, 100, 400, 800, 1200])
    # Keep the flash's busy time within a few seconds per transfer.
    floor = max(1, IMAGE_PACKETS * (5 if ms is None else ms) // 6000)
    out = {"busy-every": r.randint(floor, max(floor, 3000))}
    if ms is not None:
        out["busy-ms"] = ms
    return out


def f_plug_delay(r):
    return {"plug-delay": r.randint(0, 3000)}


def f_start_bootloader(r):
    return {"start": "bootloader"}


def f_firmware(r):
    return {"firmware": r.choice(["1.5", "0.9", "1.6", "1.7", "1.8", "2.0", "1.10", "126.1.9", "128.1.6",
                                  "127.1.7", "1.9005", "1.0995", "0.7"])}


def f_host_error(r):
    return {r.choice(["open-error", "enumerate-error"]): r.choice([5, 13, 16, 19])}


def f_write_fault(r):
    return {"write-fault": r.choice(["timeout", "error", "stall"])}


def f_devices(r):
    return {"devices": r.choice(["mouse+keyboard", "mouse+wheelmouse", "mouse+tavro10", "keyboard+mouse",
                                 "mouse+receiver", "receiver+mouse"])}


def f_layout(r):
    return r.choice([{"layout": "pieces"}, {"pointer-node": "0"}, {"layout": "pieces", "pointer-node": "0"}])


def f_bluetooth(r):
    return {"bluetooth": "1"}


# (name, weight, draw). No two entries set the same key.
FAULTS = [
    ("latency", 6, f_latency),
    ("drop-every", 6, f_drop_every),
    ("delay-every", 6, f_delay_every),
    ("silence", 2, f_silence),
    ("error-feature", 3, f_error_feature),
    ("missing", 2, f_missing),
    ("dfu-delay", 5, f_dfu_delay),
    ("restart-delay", 5, f_restart_delay),
    ("drop-packet", 7, f_drop_packet),
    ("error-packet", 8, f_error_packet),
    ("unplug-at", 8, f_unplug),
    ("refuse-restart", 4, f_refuse_restart),
    ("busy-every", 6, f_busy),
    ("plug-delay", 3, f_plug_delay),
    ("start", 4, f_start_bootloader),
    ("firmware", 5, f_firmware),
    ("host-error", 1, f_host_error),
    ("write-fault", 1, f_write_fault),
    ("devices", 3, f_devices),
    ("layout", 2, f_layout),
    ("bluetooth", 1, f_bluetooth),
]


def draw(seed):
    """The fault names, the scenario text and --wait for one seed."""
    r = random.Random(seed)
    count = r.choices([0, 1, 2, 3], weights=[8, 42, 32, 18])[0]
    pool = list(FAULTS)
    names, keys = [], {}
    for _ in range(count):
        pick = r.choices(pool, weights=[w for _, w, _ in pool])[0]
        pool.remove(pick)
        names.append(pick[0])
        keys.update(pick[2](r))
    wait = r.randint(40, 80) / 2
    scenario = ",".join(f"{k}={v}" for k, v in keys.items())
    return names, scenario, wait


# ---- running the updater -------------------------------------------------------


def updater_arguments(binary, scenario, wait, trace):
    simulate = f"--simulate={scenario}" if scenario else "--simulate"
    return [binary, simulate, "--console", "--yes", "--json", "--wait", f"{wait:g}", "--hid-trace", trace]


def run_updater(binary, scenario, wait, slack, folder):
    """Runs once in folder; returns (exit status or None when killed, seconds, stdout, stderr, trace path)."""
    config = os.path.join(folder, "config")
    os.makedirs(config, exist_ok=True)
    trace = os.path.join(folder, "trace.txt")
    env = dict(os.environ)
    env.update({
        "XDG_CONFIG_HOME": config,
        "XDG_RUNTIME_DIR": folder,
        "TMPDIR": folder,
        "HOME": folder,
        # No display: the terminal is the front end.
        "DISPLAY": "",
        "WAYLAND_DISPLAY": "",
        # The dialog's seconds-long timers pass faster; the simulated device's own delays do not.
        "R88VANTA_SIM_TIMESCALE": TIME_SCALE,
        # The texts checked below are the English ones.
        "LC_ALL": "C",
    })
    out_path = os.path.join(folder, "stdout.txt")
    err_path = os.path.join(folder, "stderr.txt")
    start = time.monotonic()
    with open(out_path, "wb") as out, open(err_path, "wb") as err:
        child = subprocess.Popen(updater_arguments(binary, scenario, wait, trace), cwd=folder, env=env,
                                 stdin=subprocess.DEVNULL, stdout=out, stderr=err, start_new_session=True)
        try:
            status = child.wait(timeout=wait + slack)
        except subprocess.TimeoutExpired:
            # Its own process group: nothing else is touched.
            os.killpg(child.pid, signal.SIGKILL)
            child.wait()
            status = None
    seconds = time.monotonic() - start
    with open(out_path, encoding="utf-8", errors="replace") as f:
        stdout = f.read()
    with open(err_path, encoding="utf-8", errors="replace") as f:
        stderr = f.read()
    return status, seconds, stdout, stderr, trace


# ---- reading the HID trace -----------------------------------------------------


class Trace:
    """The reports of a trace in order, each with the product id of its node."""

    def __init__(self, path):
        self.problems = []
        self.events = []  # (kind, product, handle, ok, bytes) / ("arrival"|"removal", product, path)
        self.features = {}  # (product, feature index) -> feature number
        try:
            with open(path, encoding="ascii", errors="replace") as f:
                lines = f.read().split("\n")
        except OSError as e:
            self.problems.append(f"no HID trace: {e}")
            return
        if lines and lines[-1] == "":
            lines.pop()
        if not lines or lines[0] != "r88-hid-trace 1":
            self.problems.append("the HID trace does not start with 'r88-hid-trace 1'")
            return
        products, handles, raw = {}, {}, []
        present = set()
        for number, line in enumerate(lines[1:], 2):
            if line.startswith("#"):
                continue
            parts = line.split(" ")
            try:
                float(parts[0])
                record, args = parts[1], parts[2:]
                if record == "attributes" and args[1] == "ok":
                    products.setdefault(args[0], int(args[3], 16))
                elif record == "open" and args[1] == "ok":
                    handles[args[2]] = args[0]
                elif record in ("write", "read"):
                    raw.append((record, args[0], args[1] == "ok", bytes(int(b, 16) for b in args[2:])))
                elif record in ("arrival", "removal"):
                    raw.append((record, args[0]))
                    (present.add if record == "arrival" else present.discard)(args[0])
                elif record == "enumerate" and args[0] == "ok":
                    present = set(args[1:])
            except (IndexError, ValueError):
                self.problems.append(f"HID trace line {number} unreadable: {line[:120]}")
        for item in raw:
            if item[0] in ("arrival", "removal"):
                self.events.append((item[0], products.get(item[1], 0), item[1]))
            else:
                kind, handle, ok, data = item
                self.events.append((kind, products.get(handles.get(handle, ""), 0), handle, ok, data))
        self._learn_feature_indexes()
        # R88 nodes still there when the trace ends, and every mode the mouse was seen in.
        self.present_at_end = {products.get(p, 0) for p in present}
        self.products_seen = set(products.values())

    def _learn_feature_indexes(self):
        # Root feature (index 0), function 0: "which index has feature F?"; the
        # reply carries the request's bytes 1..3 and the index in byte 4.
        asked = {}
        for e in self.events:
            if e[0] not in ("write", "read"):
                continue
            kind, product, handle, ok, data = e
            if not ok or len(data) < 6 or data[0] not in (0x10, 0x11) or data[2] != 0 or data[3] >> 4 != 0:
                continue
            if kind == "write":
                asked[(handle, data[3])] = data[4] << 8 | data[5]
            elif (handle, data[3]) in asked and data[4] != 0:
                self.features[(product, data[4])] = asked.pop((handle, data[3]))

    def indexes_of(self, product, feature):
        return {i for (p, i), f in self.features.items() if p == product and f == feature}

    def reports(self, kind, product, feature):
        """(position, ok, bytes) of long reports of that feature on that product's nodes."""
        indexes = self.indexes_of(product, feature)
        out = []
        for position, e in enumerate(self.events):
            if e[0] == kind and e[1] == product and len(e[4]) >= 20 and e[4][0] == 0x11 and e[4][2] in indexes:
                out.append((position, e[3], e[4]))
        return out

    def image_writes(self):
        """Writes of DFUStart (function 4) and of packets (functions 0..3) to the bootloader."""
        return [(p, ok, d) for p, ok, d in self.reports("write", BOOTLOADER_PID, FEATURE_DFU)
                if d[3] >> 4 <= DFU_START_FUNCTION]

    def bootloader_statuses(self):
        """(position, packet number, status) of every DFU reply and notification."""
        return [(p, d[6] << 8 | d[7], d[8]) for p, ok, d in self.reports("read", BOOTLOADER_PID, FEATURE_DFU) if ok]

    def firmware_reports(self):
        """(position, version, build) of the application's main firmware (feature 0x0003, type 0)."""
        return [(p, d[8] << 8 | d[9], d[10] << 8 | d[11])
                for p, ok, d in self.reports("read", APPLICATION_PID, FEATURE_FIRMWARE_INFO)
                if ok and d[3] >> 4 == 1 and d[4] == 0]


def bcd(value):
    return int(f"{value:x}") if f"{value:x}".isdigit() else -1


def version_text(version, build):
    return f"{100 + bcd(version >> 8)}.{bcd(version & 0xFF)}.{bcd(build)}"


def minor_build(text):
    """Minor and build of a formatted version, as the updater compares them:
    a four-character build with '9' first or second loses its first two characters."""
    parts = text.split(".")
    if len(parts) < 3:
        return None
    build = parts[2]
    if len(build) == 4 and (build[0] == "9" or build[1] == "9"):
        build = build[2:]

    def leading(s):
        digits = ""
        for c in s:
            if not c.isdigit():
                break
            digits += c
        return int(digits) if digits else 0

    return leading(parts[1]), leading(build)


def last_transfer(trace):
    """Checks the last transfer attempt; returns (problems, header or None, position of its last write)."""
    writes = trace.image_writes()
    starts = [i for i, (p, ok, d) in enumerate(writes) if ok and d[3] >> 4 == DFU_START_FUNCTION]
    if not starts:
        return ["no DFUStart reached the bootloader"], None, None
    attempt = writes[starts[-1]:]
    packets = []
    for position, ok, data in attempt:
        if not ok:
            continue
        packet = (data[3] >> 4, data[4:20])
        # The same packet again at once: its first arrival went unanswered.
        if packets and packets[-1] == packet:
            continue
        packets.append(packet)
    header = packets[0][1]
    length = int.from_bytes(header[12:16], "big")
    expected = -(-length // PACKET_SIZE)
    problems = []
    if length == 0 or len(packets) != expected:
        problems.append(f"the last transfer sent {len(packets)} packets; its header says {length} bytes "
                        f"({expected} packets)")
    for number, (function, _) in enumerate(packets[1:], 2):
        if function != number % 4:
            problems.append(f"packet {number} of the last transfer went with function {function}, "
                            f"not {number % 4}: out of order")
            break
    image = b"".join(p for _, p in packets)[:length]
    if len(image) == length and length >= 20:
        stored = int.from_bytes(image[16:20], "big")
        computed = binascii.crc32(image[:16] + bytes(4) + image[20:]) & 0xFFFFFFFF
        if stored != computed:
            problems.append(f"the image of the last transfer fails its CRC (header {stored:08x}, "
                            f"bytes {computed:08x})")
    last_write = attempt[-1][0]
    done = [s for s in trace.bootloader_statuses() if s[0] > attempt[0][0] and s[2] == STATUS_COMPLETE]
    if not done:
        problems.append("the bootloader never answered the last transfer with 'complete'")
    elif done[-1][1] != expected:
        problems.append(f"'complete' came for packet {done[-1][1]}, not for the last one ({expected})")
    return problems, header, last_write


# ---- the invariants ------------------------------------------------------------


def parse_json_lines(stdout, problems):
    events = []
    for line in stdout.splitlines():
        try:
            event = json.loads(line)
        except ValueError:
            problems.append(f"standard output has a line that is not JSON: {line[:120]!r}")
            continue
        if not isinstance(event, dict) or "event" not in event:
            problems.append(f"JSON line without an event: {line[:120]!r}")
            continue
        events.append(event)
    return events


def check(status, seconds, wait, stdout, stderr, trace_path):
    """The run's violations, and its outcome as reported."""
    problems = []
    if status is None:
        return [f"ran past its bound ({seconds:.1f} s for --wait {wait:g}); killed"], "killed"
    if status == 2:
        print(f"chaos: the updater refused its command line (exit 2), a bug of this script:\n{stderr}",
              file=sys.stderr)
        raise SystemExit(2)
    if status not in (0, 1, 3):
        problems.append(f"exit status {status} (" + (f"signal {-status}" if status < 0 else "unexpected") + ")")

    events = parse_json_lines(stdout, problems)
    outcomes = [e for e in events if e["event"] == "outcome"]
    outcome = outcomes[-1].get("outcome", "?") if outcomes else "none"
    if outcomes and outcomes[-1].get("reason"):
        outcome += "/" + str(outcomes[-1]["reason"])
    if len(outcomes) != 1 or events[-1]["event"] != "outcome":
        problems.append(f"{len(outcomes)} outcome events; exactly one, last, expected")
    elif outcomes[0].get("exitStatus") != status:
        problems.append(f"outcome says exitStatus {outcomes[0].get('exitStatus')}, the process exited {status}")
    texts = [e.get("text") for e in events if e["event"] == "status"]
    advice = [e.get("text") for e in events if e["event"] == "advice"]
    versions = [e for e in events if e["event"] == "versions"]
    states = [e.get("name") for e in events if e["event"] == "state"]
    package = versions[-1].get("package") if versions else None

    trace = Trace(trace_path)
    problems += trace.problems
    writes = trace.image_writes()

    name = outcome.split("/")[0]
    if status == 0:
        if name == "updated":
            if "succeeded" not in states:
                problems.append("'updated' without the state 'succeeded'")
            found, header, last_write = last_transfer(trace)
            problems += found
            if header is not None and last_write is not None:
                version = int.from_bytes(header[6:8], "big")
                build = int.from_bytes(header[8:10], "big")
                if package and version_text(version, build) != package:
                    problems.append(f"the image sent is {version_text(version, build)}, the package {package}")
                back = [e for e in trace.events[last_write + 1:] if e[0] == "arrival" and e[1] == APPLICATION_PID]
                if not back:
                    problems.append("after the last packet the mouse never came back in application mode")
                later = [r for r in trace.firmware_reports() if r[0] > last_write]
                if not later:
                    problems.append("after the last packet the mouse never said which firmware it runs")
                elif (later[-1][1], later[-1][2]) != (version, build):
                    problems.append(f"the mouse came back with {version_text(later[-1][1], later[-1][2])}, "
                                    f"not {version_text(version, build)}")
        elif name == "up-to-date":
            if "up-to-date" not in states:
                problems.append("'up-to-date' without the state 'up-to-date'")
            if writes:
                problems.append(f"'up-to-date' but {len(writes)} image packets were written")
            # Wherever it went: the image's first packet starts with its magic.
            starts = [e for e in trace.events if e[0] == "write" and e[4][4:8] == IMAGE_MAGIC]
            if starts and not writes:
                problems.append(f"'up-to-date' but the image's first packet was written {len(starts)} times")
            if any(e[1] == BOOTLOADER_PID for e in trace.events):
                problems.append("'up-to-date' but the mouse was in its bootloader")
            mouse = versions[-1].get("mouse") if versions else None
            if not mouse or not package:
                problems.append("'up-to-date' without the mouse's and the package's versions")
            elif (minor_build(mouse) or (0, 0)) < (minor_build(package) or (0, 0)):
                problems.append(f"'up-to-date' with the mouse on {mouse}, older than {package}")
            reported = trace.firmware_reports()
            if not reported:
                problems.append("'up-to-date' but the mouse never said which firmware it runs")
            elif package and (minor_build(version_text(reported[-1][1], reported[-1][2])) or (0, 0)) < \
                    (minor_build(package) or (0, 0)):
                problems.append(f"'up-to-date' but the mouse said {version_text(reported[-1][1], reported[-1][2])}")
        else:
            problems.append(f"exit 0 with the outcome '{outcome}'")
    elif status == 1:
        if name != "failed":
            problems.append(f"exit 1 with the outcome '{outcome}'")
        if FAILURE_TEXT not in texts:
            problems.append("exit 1 without the failure text")
        reason = outcomes[-1].get("reason") if outcomes else None
        if reason not in ADVICE:
            problems.append(f"exit 1 with the reason {reason!r}")
        elif ADVICE[reason] not in advice:
            problems.append(f"exit 1 ({reason}) without its line beneath the failure: {advice}")
        if reason == "restart-timeout":
            found, _, _ = last_transfer(trace)
            if found:
                problems.append("'restart-timeout' but the image was not all in: " + "; ".join(found))
        if reason == "restart-refused" and BOOTLOADER_PID in trace.products_seen:
            problems.append("'restart-refused' but the bootloader appeared")
    elif status == 3:
        if "(--wait)" not in stderr:
            problems.append("exit 3 without '(--wait)' on standard error")
        if name != "no-outcome":
            problems.append(f"exit 3 with the outcome '{outcome}'")
        # The give-up line tells the user where the mouse is; the trace knows.
        if LEFT_IN_BOOTLOADER in stderr and BOOTLOADER_PID not in trace.products_seen and \
                APPLICATION_PID in trace.present_at_end:
            problems.append("exit 3 says the mouse is left in its bootloader, but it never left application mode "
                            "(no bootloader node appeared; the application node is still there)")
        # Measured from before the start: a slow machine only makes it later.
        if seconds < wait:
            problems.append(f"--wait {wait:g} gave up after {seconds:.2f} s")

    # Offered only to a mouse older than the package (as the updater compares versions).
    for i, e in enumerate(events):
        if e["event"] == "state" and e.get("name") == "update-offered":
            before = [v for v in events[:i] if v["event"] == "versions"]
            if before and (minor_build(before[-1].get("mouse", "")) or (0, 0)) >= \
                    (minor_build(before[-1].get("package", "")) or (0, 0)):
                problems.append(f"update offered to a mouse on {before[-1].get('mouse')}")
                break
    return problems, outcome


# ---- the campaign --------------------------------------------------------------


def repeat_commands(seed, binary, scenario, wait):
    own = f"scripts/chaos.sh --seed {seed} --runs 1"
    if os.path.abspath(binary) != DEFAULT_BINARY:
        own += f" --binary {shlex.quote(binary)}"
    shown = os.path.relpath(binary, ROOT) if os.path.abspath(binary).startswith(ROOT + os.sep) else binary
    arguments = updater_arguments(shown, scenario, wait, "trace.txt")
    raw = (f"R88VANTA_SIM_TIMESCALE={TIME_SCALE} LC_ALL=C DISPLAY= WAYLAND_DISPLAY= "
           + " ".join(shlex.quote(a) for a in arguments) + " </dev/null")
    return own, raw


def main():
    parser = argparse.ArgumentParser(description="Chaos runs of the updater against the simulated mouse.")
    parser.add_argument("--runs", type=int, help="number of runs (default 20 unless --seconds is given)")
    parser.add_argument("--seconds", type=float, help="start no new run after this many seconds")
    parser.add_argument("--seed", type=int, default=1, help="base seed; run i uses seed+i (default 1)")
    parser.add_argument("--binary", default=DEFAULT_BINARY, help="the updater (default build/default/...)")
    parser.add_argument("--keep", help="keep the trace and output of failing runs in this folder")
    parser.add_argument("--slack", type=float, default=15.0,
                        help="seconds a run may take beyond its --wait before it is killed (default 15)")
    parser.add_argument("--quiet", action="store_true", help="print only violations and the summary")
    options = parser.parse_args()
    if options.runs is None and options.seconds is None:
        options.runs = 20
    binary = os.path.abspath(options.binary)
    if not os.access(binary, os.X_OK):
        print(f"chaos: no updater at {binary}", file=sys.stderr)
        return 2

    began = time.monotonic()
    statuses, outcomes, drawn = Counter(), Counter(), Counter()
    faults_per_run = Counter()
    violations = []
    run = 0
    while options.runs is None or run < options.runs:
        if options.seconds is not None and time.monotonic() - began >= options.seconds:
            break
        seed = options.seed + run
        run += 1
        names, scenario, wait = draw(seed)
        drawn.update(names or ["(none)"])
        faults_per_run[len(names)] += 1
        folder = tempfile.mkdtemp(prefix="r88-chaos-")
        try:
            status, seconds, stdout, stderr, trace = run_updater(binary, scenario, wait, options.slack, folder)
            problems, outcome = check(status, seconds, wait, stdout, stderr, trace)
            statuses["killed" if status is None else status] += 1
            outcomes[outcome] += 1
            if not options.quiet:
                print(f"seed {seed:>6}  exit {status if status is not None else '-'}  {outcome:<27}"
                      f"{seconds:6.1f} s  wait {wait:<4g} {scenario or '(no faults)'}", flush=True)
            if problems:
                own, raw = repeat_commands(seed, options.binary, scenario, wait)
                violations.append(seed)
                print(f"VIOLATION seed {seed}: " + "; ".join(problems), flush=True)
                print(f"  repeat:  {own}\n  updater: {raw}", flush=True)
                tail = "\n".join(stderr.strip().splitlines()[-3:])
                if tail:
                    print("  stderr:  " + tail.replace("\n", "\n           "), flush=True)
                if options.keep:
                    kept = os.path.join(options.keep, f"seed-{seed}")
                    shutil.rmtree(kept, ignore_errors=True)
                    os.makedirs(options.keep, exist_ok=True)
                    shutil.copytree(folder, kept, ignore=shutil.ignore_patterns("config"))
                    print(f"  kept:    {kept}", flush=True)
        finally:
            shutil.rmtree(folder, ignore_errors=True)

    wall = time.monotonic() - began
    by_status = ", ".join(f"exit {k}: {v}" for k, v in sorted(statuses.items(), key=lambda kv: str(kv[0])))
    by_outcome = ", ".join(f"{k}: {v}" for k, v in sorted(outcomes.items()))
    print(f"faults drawn: " + ", ".join(f"{k} {v}" for k, v in sorted(drawn.items())))
    print(f"faults per run: " + ", ".join(f"{k}: {v}" for k, v in sorted(faults_per_run.items())))
    print(f"chaos: {run} runs in {wall:.0f} s (seeds {options.seed}..{options.seed + run - 1}); "
          f"{by_status or 'no runs'}; outcomes {by_outcome or '-'}; {len(violations)} violations"
          + (f" (seeds {' '.join(map(str, violations))})" if violations else ""))
    return 1 if violations else 0


if __name__ == "__main__":
    sys.exit(main())
