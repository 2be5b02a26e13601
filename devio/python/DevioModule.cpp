// The Python module devio: libdevio's facade, its devices and run loop, and
// libdevio-sim's simulated host.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <devio/manager/CDevio.h>
#include <devio/manager/HidHostSetup.h>

#include "DevioFailure.h"
#include "EventPump.h"
#include "PythonDevice.h"
#include "PythonSimulation.h"

namespace py = pybind11;
using devio::python::DevioFailure;
using devio::python::EventPump;
using devio::python::PythonDevice;
using devio::python::PythonSimulation;

namespace {

constexpr const char* kModuleDoc = R"doc(Access to the maker's HID mice through libdevio.

A program first chooses the devices' host, then asks for what it wants:

    import devio
    with devio.Simulation() as sim:          # or devio.use_this_machine()
        devio.enable(usb=True)
        devio.on_arrival(lambda d: print("arrived:", d.name))
        for device in devio.devices():
            print(device.name, device.firmware_version())
        devio.pump(0.5)                      # callbacks run in here

Functions:
    use_this_machine()      this machine's HID devices (OSError when it has no HID host)
    enable(usb=True, receivers=False)
                            which devices the library accepts: directly attached
                            ones, and receivers with their paired devices; kept for
                            every later host
    devices()               the devices now present, a list of Device
    on_arrival(callback), on_removal(callback)
                            callback(device) for each device that comes or goes;
                            None clears; returns callback
    pump(timeout=0.1)       runs the library's pending events on this thread

Classes: Simulation, Device, DevioError.

Threads and the GIL: the library works on threads of its own; none of them
ever runs Python. Arrival and removal callbacks run only inside pump(), on
the thread that called it, one at a time. Calls that talk to a device (they
can block for seconds) release the GIL while they wait.

At interpreter exit the module drops its callbacks, closes an open
Simulation and shuts the library's facade down: the library cannot be used
from then on in this process.)doc";

constexpr const char* kPumpDoc = R"doc(pump(timeout=0.1) -> int

Waits up to timeout seconds (None: without end) with the GIL released for
the library to ask for its run loop, then answers every request pending,
with the GIL held: each runs the library's next queued event, if any, such
as an arrival or removal callback. Returns the number of requests answered
(0 when none came in time). The library asks more often than it has
events queued (a request may find none), so this is not a count of events.

An exception raised by a callback ends pump() and propagates from it; the
requests not yet answered wait for the next pump(). Calling pump() from a
callback, or on a second thread while one pumps, raises RuntimeError.)doc";

constexpr const char* kSimulationDoc = R"doc(Simulation(scenario="")

A simulated HID host with simulated devices (by default the R88 VANTA mouse
in application mode) under the library, instead of this machine's devices.
scenario is "key=value,..." as Simulation.scenario_help() lists; one the
parser does not understand raises ValueError with its message.

Starting one ends the library's current device manager: the next one works
over the simulated host. One Simulation may be open at a time (another one
raises RuntimeError). close() ends the device manager, then the simulated
devices, and leaves the library without a host. A context manager: the with
block closes it. A Simulation still open at interpreter exit is closed
first.)doc";

constexpr const char* kDeviceDoc = R"doc(One device of the library, as devices() and the callbacks give it.

Properties: name, pid, path, connected, feature_ids (the feature numbers of
its table, such as 0x0003). Methods: firmware_version(), battery(), dpi(),
set_dpi(value). Each may talk to the device and block for seconds, with the
GIL released. A reader returns None when the device lacks the feature; any
other failure raises DevioError. Two Device objects of one device compare
equal.)doc";

// Every library object the module holds is let go of here, while Python
// still runs: C++ exit would otherwise find a device manager and end the
// process with status 0, whatever Python's own status was.
void shutdownAtExit() {
    // Order matters. The open Simulation closes first, ending the device manager and then its
    // simulated devices. Then the pump leaves the manager and drops its Python callbacks while the
    // GIL is held. Only then is the facade shut down. After this, the pump's shut-down flag keeps
    // it from subscribing to any manager again.
    PythonSimulation::closeOpen();
    EventPump::instance().shutdown();
    // The GIL is released for the facade's shutdown, as it is for the module's other library calls
    // that can block.
    py::gil_scoped_release nogil;
    devio::CDevio::instance().shutdown();
}

void useThisMachine() {
    // The check comes before anything is changed, so a refused call leaves the current host and
    // device manager as they were.
    if (PythonSimulation::anyOpen()) throw std::runtime_error("a Simulation is open: close it first");
    std::string why;
    bool installed = false;
    {
        // installThisMachine() reports failure by returning false and leaving the reason in why,
        // which becomes the OSError message below. The GIL is released only around the call, since
        // setting the Python error needs it.
        py::gil_scoped_release nogil;
        installed = devio::HidHostSetup::installThisMachine(why);
    }
    if (!installed) {
        PyErr_SetString(PyExc_OSError, why.c_str());
        throw py::error_already_set();
    }
    // The host is installed for the next device manager: end the current one.
    EventPump::instance().detach();
    py::gil_scoped_release nogil;
    devio::CDevio::instance().reset();
}

// Each device the pump lists is moved into its own PythonDevice. A DevioFailure from
// EventPump::devices(), which is thrown for an empty list with an error left on the thread,
// propagates and reaches Python as DevioError. An empty list with no error comes back as an empty
// list.
std::vector<PythonDevice> devices() {
    std::vector<PythonDevice> out;
    for (auto& device : EventPump::instance().devices()) out.emplace_back(std::move(device));
    return out;
}

// Reads name and pid with the GIL released, as the bound properties do, then formats pid as four
// hex digits. For example, a device named "Mouse" with pid 0xc5 prints as <devio.Device 'Mouse'
// pid=0x00c5>. hex holds "0x", four digits and the terminator, which is enough for any 16-bit pid.
std::string deviceRepr(PythonDevice& device) {
    std::string name;
    std::uint16_t pid = 0;
    {
        py::gil_scoped_release nogil;
        name = device.name();
        pid = device.pid();
    }
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%04x", static_cast<unsigned>(pid));
    return "<devio.Device '" + name + "' pid=" + hex + ">";
}

}  // namespace

PYBIND11_MODULE(devio, m) {
    m.doc() = kModuleDoc;
    // DevioError and its translator come first, because the functions bound below throw
    // DevioFailure and rely on the translator to raise DevioError in Python.
    DevioFailure::bind(m);
    using release = py::call_guard<py::gil_scoped_release>;

    // Every Device member runs with the GIL released through the release guard, since each may
    // talk to the device, so these member functions must not touch Python objects. __eq__ is
    // marked as an operator so that comparing with a non-Device gives NotImplemented instead of
    // raising TypeError.
    py::class_<PythonDevice>(m, "Device", kDeviceDoc)
        .def_property_readonly("name", &PythonDevice::name, release(), "The product name.")
        .def_property_readonly("pid", &PythonDevice::pid, release(), "The USB product id.")
        .def_property_readonly("path", &PythonDevice::path, release(), "The host's path of the device.")
        .def_property_readonly("connected", &PythonDevice::connected, release(),
                               "Whether the device is connected now.")
        .def_property_readonly("feature_ids", &PythonDevice::featureIds, release(),
                               "The feature numbers of the device's table, in its order (reads the table "
                               "from the device the first time).")
        .def("firmware_version", &PythonDevice::firmwareVersion, release(),
             "The main firmware's \"major.minor.build\" (feature 0x0003), or None when the device lacks "
             "the feature.")
        .def("battery", &PythonDevice::battery, release(),
             "The battery (feature 0x1000) as {'level': percent, 'next_level': percent, 'status': number "
             "as the device reports it, 0 discharging}, or None when the device lacks the feature.")
        .def("dpi", &PythonDevice::dpi, release(),
             "Sensor 0's current resolution (feature 0x2201), or None when the device lacks the feature.")
        .def("set_dpi", &PythonDevice::setDpi, release(), py::arg("value"),
             "Sets sensor 0's resolution (feature 0x2201). ValueError outside 0..65535; DevioError when "
             "the device lacks the feature or refuses the value.")
        .def("__eq__", [](const PythonDevice& a, const PythonDevice& b) { return a.sameDevice(b); },
             py::is_operator())
        .def("__hash__", &PythonDevice::identity)
        .def("__repr__", &deviceRepr);

    // __enter__ returns the same object by reference, so the with target is the Simulation itself.
    // __exit__ ignores the exception details and returns None, so an exception raised in the block
    // still propagates after close().
    py::class_<PythonSimulation>(m, "Simulation", kSimulationDoc)
        .def(py::init<const std::string&>(), py::arg("scenario") = "")
        .def("close", &PythonSimulation::close, "Ends the simulation; closing twice does nothing.")
        .def_property_readonly("closed", &PythonSimulation::closed)
        .def("wait_for_product", &PythonSimulation::waitForProduct, py::arg("pid"), py::arg("timeout_ms"),
             "Waits at most timeout_ms for a simulated device with this USB product id to be plugged; "
             "whether one is.")
        .def("unplug_all", &PythonSimulation::unplugAll,
             "Unplugs every simulated device (the library sees them leave); returns how many.")
        .def("replug", &PythonSimulation::replug, "Plugs the scenario's devices again, as at the start.")
        .def("__enter__", [](PythonSimulation& self) -> PythonSimulation& { return self; },
             py::return_value_policy::reference)
        .def("__exit__", [](PythonSimulation& self, const py::args&) { self.close(); })
        .def_static("scenario_help", &PythonSimulation::scenarioHelp, "The scenario keys, one per line.");

    m.def("use_this_machine", &useThisMachine,
          "Makes the library work over this machine's HID devices; ends its current device manager. "
          "OSError with the reason when the system has no HID host; RuntimeError while a Simulation is open.");
    // EventPump stores the settings before it attaches. They therefore reach later managers even
    // when this call raises DevioError, which happens when there is no manager or the manager
    // refuses a setting.
    m.def(
        "enable",
        [](bool usb, bool receivers) { EventPump::instance().enable(usb, receivers); }, py::arg("usb") = true,
        py::arg("receivers") = false,
        "Which devices the library accepts: directly attached ones (usb) and receivers with their paired "
        "devices (receivers). Kept and given to every later device manager (a new Simulation's, ...). "
        "Devices that no longer qualify leave; those that now do arrive.");
    m.def("devices", &devices,
          "The devices present now, a list of Device. DevioError when the library cannot look (no host: "
          "start a Simulation or call use_this_machine() first).");
    // setArrival() raises TypeError for anything that is neither callable nor None. Returning the
    // argument unchanged lets on_arrival decorate a function without replacing it.
    m.def(
        "on_arrival",
        [](py::object callback) {
            EventPump::instance().setArrival(callback);
            return callback;
        },
        py::arg("callback"),
        "callback(device) is called inside pump() for each device that arrives. The devices present when "
        "the library starts looking (the first devices() or pump() over a host) are no arrivals: devices() "
        "lists them. A device may have left again by the time its callback runs. None clears. Returns "
        "callback, so it serves as a decorator.");
    m.def(
        "on_removal",
        [](py::object callback) {
            EventPump::instance().setRemoval(callback);
            return callback;
        },
        py::arg("callback"), "As on_arrival(), for each device that leaves.");
    // std::optional<double> maps Python None to an empty timeout, which EventPump::pump() treats
    // as a wait without end; pybind11/stl.h provides this conversion and the list conversions
    // above. Negative and NaN timeouts raise ValueError in pump(), since neither passes its ">= 0"
    // check.
    m.def(
        "pump", [](std::optional<double> timeout) { return EventPump::instance().pump(timeout); },
        py::arg("timeout") = 0.1, kPumpDoc);

    // atexit runs its handlers while the interpreter still works, well before C++ static
    // destruction. That is what shutdownAtExit() needs to let go of the library's objects with
    // Python alive.
    py::module_::import("atexit").attr("register")(py::cpp_function(&shutdownAtExit));
}
