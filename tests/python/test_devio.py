"""The devio module against the simulated host: devices and their features,
failures as DevioError, arrivals and removals through pump(), the settings
of enable(), and what interpreter exit leaves behind.

Waits are bounded by DEADLINE and end as soon as what they wait for is there.
"""

import os
import subprocess
import sys
import threading
import time

import pytest

import devio

MOUSE_PID = int(os.environ.get("R88_TARGET_APPLICATION_PID", "0x0001"), 0)
# The simulator's own products (sim/KeyboardModel.h, sim/ReceiverModel.*).
KEYBOARD_PID = 0x0006
RECEIVER_PID = 0x0010
PAIRED_KEYBOARD_PID = 0x4003

# devio/base/ErrorCode.h
FEATURE_NOT_SUPPORTED = 30
WRITE_ERROR = 40
BUS_UNAVAILABLE = 72


def device_error_20(error_byte):
    return 44 + error_byte if error_byte <= 9 else 54


DEADLINE = 20.0
DEADLINE_MS = int(DEADLINE * 1000)


def pump_until(condition):
    """Pumps until condition() holds; False when DEADLINE passes first."""
    end = time.monotonic() + DEADLINE
    while not condition():
        if time.monotonic() > end:
            return False
        devio.pump(0.05)
    return True


def device_with(pid):
    found = [d for d in devio.devices() if d.pid == pid]
    assert len(found) == 1, devio.devices()
    return found[0]


@pytest.fixture
def simulation():
    """open(scenario, pid): a Simulation with directly attached devices
    accepted, once the device of pid is plugged."""
    opened = []

    def open_(scenario="", pid=MOUSE_PID):
        sim = devio.Simulation(scenario)
        opened.append(sim)
        devio.enable(usb=True, receivers=False)
        assert sim.wait_for_product(pid, DEADLINE_MS)
        return sim

    yield open_
    devio.on_arrival(None)
    devio.on_removal(None)
    for sim in opened:
        sim.close()


# ---- devices and features ----

@pytest.mark.parametrize("scenario, pid, name, firmware", [
    ("", MOUSE_PID, "R88 VANTA Gaming Mouse", "127.1.6"),
    ("firmware=2.14", MOUSE_PID, "R88 VANTA Gaming Mouse", "127.2.14"),
    ("devices=keyboard", KEYBOARD_PID, "R88 VANTA Keyboard", "1.5.12"),
])
def test_lists_the_device_and_reads_its_firmware(simulation, scenario, pid, name, firmware):
    simulation(scenario, pid)
    device = device_with(pid)
    assert (device.name, device.connected) == (name, True)
    assert 0x0003 in device.feature_ids
    assert device.firmware_version() == firmware


# The simulated mouse has neither battery (0x1000) nor adjustable resolution
# (0x2201); the keyboard has the battery only.
@pytest.mark.parametrize("scenario, pid, reader, feature, expected", [
    ("", MOUSE_PID, "battery", 0x1000, None),
    ("", MOUSE_PID, "dpi", 0x2201, None),
    ("devices=keyboard", KEYBOARD_PID, "battery", 0x1000, {"level": 80, "next_level": 50, "status": 0}),
    ("devices=keyboard", KEYBOARD_PID, "dpi", 0x2201, None),
    ("missing=0003", MOUSE_PID, "firmware_version", 0x0003, None),
])
def test_a_reader_answers_none_only_when_the_feature_is_missing(simulation, scenario, pid, reader, feature,
                                                                 expected):
    simulation(scenario, pid)
    device = device_with(pid)
    assert getattr(device, reader)() == expected
    assert (feature in device.feature_ids) == (expected is not None)


@pytest.mark.parametrize("scenario, pid, call, args, err, sys_value", [
    # No simulated device has 0x2201: the setter's failure is the device's lack.
    ("", MOUSE_PID, "set_dpi", (800,), FEATURE_NOT_SUPPORTED, 0),
    ("devices=keyboard,error-feature=1000", KEYBOARD_PID, "battery", (), device_error_20(4), 4),
    ("devices=keyboard,error-feature=1000,error-code=200", KEYBOARD_PID, "battery", (), device_error_20(200), 200),
    ("error-feature=0003", MOUSE_PID, "firmware_version", (), device_error_20(4), 4),
    # None is for a feature the device lacks, not for one the library could not look up.
    ("write-fault=error", MOUSE_PID, "dpi", (), WRITE_ERROR, 5),
])
def test_a_failing_call_raises_devio_error_with_the_threads_error(simulation, scenario, pid, call, args, err,
                                                                   sys_value):
    simulation(scenario, pid)
    device = device_with(pid)
    with pytest.raises(devio.DevioError) as caught:
        getattr(device, call)(*args)
    assert (caught.value.err, caught.value.sys) == (err, sys_value)
    assert str(caught.value).startswith(f"{call} failed: error {err}")


def test_without_a_host_devices_raises_devio_error(simulation):
    simulation().close()
    with pytest.raises(devio.DevioError) as caught:
        devio.devices()
    assert caught.value.err == BUS_UNAVAILABLE


# ---- simulations ----

@pytest.mark.parametrize("scenario, message", [
    ("bogus", "'bogus' needs a value"),
    ("devices=toaster", "bad value 'toaster' for key 'devices'"),
    ("latency=1,latency=2", "key 'latency' given twice"),
])
def test_a_bad_scenario_raises_value_error_and_leaves_nothing_open(scenario, message):
    with pytest.raises(ValueError) as caught:
        devio.Simulation(scenario)
    assert message in str(caught.value)
    devio.Simulation().close()


def test_one_simulation_at_a_time(simulation):
    first = simulation()
    with pytest.raises(RuntimeError):
        devio.Simulation()
    first.close()
    devio.Simulation().close()


# ---- arrivals, removals and the run loop ----

def test_unplug_and_replug_call_removal_then_arrival_on_the_pumping_thread(simulation):
    sim = simulation()
    listed = device_with(MOUSE_PID)
    seen = []
    devio.on_removal(lambda device: seen.append(("removal", device, None, threading.get_ident())))
    # A device call from inside a callback: the library's run loop allows it.
    devio.on_arrival(lambda device: seen.append(("arrival", device, device.firmware_version(),
                                                 threading.get_ident())))

    assert sim.unplug_all() == 1
    assert pump_until(lambda: seen)
    assert seen == [("removal", listed, None, threading.get_ident())]
    assert devio.devices() == []

    seen.clear()
    sim.replug()
    assert pump_until(lambda: seen)
    kind, arrived, firmware, thread = seen[0]
    assert (kind, arrived.pid, firmware, thread) == ("arrival", MOUSE_PID, "127.1.6", threading.get_ident())
    assert devio.devices() == [arrived]


def test_pump_waits_without_the_gil_and_runs_callbacks_on_its_own_thread(simulation):
    sim = simulation()
    removed_on = []
    devio.on_removal(lambda device: removed_on.append(threading.get_ident()))
    go = threading.Event()

    def unplug():
        go.wait()
        sim.unplug_all()

    other = threading.Thread(target=unplug)
    other.start()
    go.set()
    # The other thread needs the GIL to unplug: a pump() that kept it while
    # waiting would see nothing come.
    end = time.monotonic() + DEADLINE
    while not removed_on and time.monotonic() < end:
        devio.pump(timeout=DEADLINE)
    other.join()
    assert removed_on == [threading.get_ident()]


class Boom(Exception):
    pass


def boom(device):
    raise Boom(device.name)


def pump_again(device):
    devio.pump(0)


@pytest.mark.parametrize("callback, raised", [(boom, Boom), (pump_again, RuntimeError)])
def test_a_callbacks_exception_leaves_pump_and_the_run_loop_goes_on(simulation, callback, raised):
    sim = simulation()
    devio.on_removal(callback)
    sim.unplug_all()
    with pytest.raises(raised):
        pump_until(lambda: False)

    arrived = []
    devio.on_arrival(arrived.append)
    sim.replug()
    assert pump_until(lambda: arrived)
    assert arrived[0].pid == MOUSE_PID


# ---- enable() ----

def test_enable_settings_apply_at_once_and_carry_over_to_the_next_simulation():
    with devio.Simulation() as sim:
        devio.enable(usb=False)
        assert sim.wait_for_product(MOUSE_PID, DEADLINE_MS)
        assert devio.devices() == []
        devio.enable(usb=True)
        assert [d.pid for d in devio.devices()] == [MOUSE_PID]
    with devio.Simulation() as sim:
        assert sim.wait_for_product(MOUSE_PID, DEADLINE_MS)
        assert [d.pid for d in devio.devices()] == [MOUSE_PID]


# The mouse's node is complete on its own: the combiner passes it through as
# it is, and it still leaves when USB is turned off.
def test_disabling_usb_removes_the_attached_devices(simulation):
    simulation()
    listed = device_with(MOUSE_PID)
    removed = []
    devio.on_removal(removed.append)
    devio.enable(usb=False)
    assert devio.devices() == []
    assert pump_until(lambda: removed)
    assert removed == [listed]


@pytest.mark.parametrize("receivers, pids", [
    (False, {RECEIVER_PID}),
    (True, {RECEIVER_PID, PAIRED_KEYBOARD_PID}),
])
def test_receivers_bring_their_paired_devices(receivers, pids):
    with devio.Simulation("devices=receiver,paired=keyboard") as sim:
        devio.enable(usb=True, receivers=receivers)
        assert sim.wait_for_product(RECEIVER_PID, DEADLINE_MS)

        def listed():
            return {d.pid for d in devio.devices()}

        assert pump_until(lambda: pids <= listed())
        assert listed() == pids


# ---- interpreter exit ----

EXIT_SCRIPTS = {
    "simulation open, callbacks set, events queued": """
sim = devio.Simulation()
devio.enable()
sim.wait_for_product(PID, 20000)
kept = devio.devices()
devio.on_arrival(print)
devio.on_removal(print)
sim.unplug_all()
sim.replug()
""",
    # The library would find this manager at C++ exit and end the process
    # with status 0.
    "device manager made after the simulation ended": """
devio.Simulation().close()
devio.pump(0)
""",
}


@pytest.mark.parametrize("script", EXIT_SCRIPTS.values(), ids=EXIT_SCRIPTS.keys())
def test_interpreter_exit_is_clean_and_keeps_its_status(script):
    code = f"import devio\nPID = {MOUSE_PID}\n{script}\nraise SystemExit(3)\n"
    run = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120)
    assert (run.returncode, run.stderr) == (3, "")
