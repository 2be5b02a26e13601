/*
 * Lists every command-line option once, with its spelling, value form, completion kind and the
 * texts for --help and the manual. OptionDocs builds the help, manual and completion from this
 * list, so the order here is their order. find looks options up by their long name.
 */
#include "app/OptionTable.h"

namespace r88app {

namespace {

using V = CommandLineOption::Value;
using C = CommandLineOption::Complete;

// The fields are, in order: name, short name, value form, value name, completion kind, completion
// words, help text and manual text. Line feeds in the help text become extra indented lines in
// --help. The manual text is roff, so dashes are written \- and macros such as .I or .BR stand on
// lines of their own. The help text is printed as is, while the manual text passes through roff.
// Only --replay-speed carries completion words, and they match the value name it shows.
const std::vector<CommandLineOption> kOptions = {
    {"/FORCE", nullptr, V::None, nullptr, C::Nothing, nullptr,
     "offer the update even when the mouse is up to date",
     "Offer the update even when the mouse already runs this firmware or a newer one."},
    {"/LOG", nullptr, V::None, nullptr, C::Nothing, nullptr,
     "also write the trace to R88VantaFirmwareUpdate.log in Documents",
     "Also write the application trace to\n.I R88VantaFirmwareUpdate.log\n(UTF\\-16) in the documents folder."},
    {"/FORCEDIR", nullptr, V::Attached, "dir", C::Directory, nullptr,
     "same as /FORCE\n(the slash options ignore letter case)",
     "The same as\n.BR /FORCE ;\n.I dir\nis not used."},
    {"--help", "-h", V::None, nullptr, C::Nothing, nullptr, "show this text and exit",
     "Print the usage, with the simulation keys, and exit."},
    {"--version", "-V", V::None, nullptr, C::Nothing, nullptr,
     "show the program's and the packaged firmware's version and exit",
     "Print the program version and the version of the firmware it carries, and exit."},
    {"--verbose", "-v", V::None, nullptr, C::Nothing, nullptr, "also show the trace on standard error",
     "Also write the application trace and the library's log lines to standard error.\n"
     "Without it they go to the systemd journal (when there is one) and the log file only."},
    {"--list", nullptr, V::None, nullptr, C::Nothing, nullptr,
     "list every matching device this machine sees and exit",
     "Print every matching device the system shows: its path, product id, mode\n"
     "(application or bootloader), firmware version when it can be read, or why it\n"
     "cannot be used (for example, no permission to open it).\n"
     "Writes nothing to the mouse.\n"
     "Exits with 0 when a mouse this program can update is among them, else 1."},
    {"--check", nullptr, V::None, nullptr, C::Nothing, nullptr,
     "say whether the mouse needs the update, without writing to it\n"
     "(exit 0 up to date, 10 update available, 1 no mouse or error)",
     "Say whether the mouse needs the update, without writing to it.\n"
     "Exits with 0 when it is up to date and 10 when an update is available."},
    {"--json", nullptr, V::None, nullptr, C::Nothing, nullptr,
     "write progress and outcome as one JSON object per line\n"
     "on standard output, and nothing else there (implies --console)",
     "Write progress and the outcome as one JSON object per line on standard output,\n"
     "for scripts and fleet tools."},
    {"--simulate", nullptr, V::Optional, "KEYS", C::ScenarioKeys, nullptr,
     "run against a simulated mouse (KEYS: key=value,...)",
     "Use a simulated mouse instead of this machine's devices; nothing real is\n"
     "touched.\n"
     "The optional list sets up the scenario (firmware version, delays, faults);\n"
     ".B \\-\\-help\n"
     "lists every key with its default."},
    {"--console", nullptr, V::None, nullptr, C::Nothing, nullptr,
     "use the terminal instead of a window (default without a display)",
     "Use the terminal even when a display is available."},
    {"--yes", nullptr, V::None, nullptr, C::Nothing, nullptr, "start the update without asking when it is offered",
     "Start the update by itself when it is offered, without asking.\n"
     "With it the program also ends by itself after success or \\(lqno update needed\\(rq."},
    {"--wait", nullptr, V::Separate, "SECONDS", C::Nothing, nullptr,
     "give up when no outcome comes within SECONDS (above 0 and up to\n"
     "86400; decimals such as 0.5 allowed); a transfer stops at the\n"
     "next packet, a mouse restarting with its new firmware is waited for",
     "Bound the whole run to\n"
     ".I seconds\n"
     "(a decimal number above 0, at most 86400): when no outcome (success, up to\n"
     "date, failure) has come by then, give up with exit status 3. During the\n"
     "transfer the update stops at the next packet, and the program says that the\n"
     "mouse is left in its bootloader and that running it again finishes the\n"
     "update. Once the image is in, the mouse's restart is still waited for (at\n"
     "most 30 seconds), so that an updated mouse is reported as updated.\n"
     "For unattended runs."},
    {"--hid-trace", nullptr, V::Separate, "FILE", C::File, nullptr,
     "record the devices and every report sent and received to FILE",
     "Record the HID devices the program sees and every report sent to and\n"
     "received from them to\n"
     ".IR file ,\n"
     "with the real mouse, with\n"
     ".B \\-\\-simulate\n"
     "or with\n"
     ".BR \\-\\-replay .\n"
     "The file holds no user names or home folders; other devices appear by path\n"
     "and ids only. A recording replays with\n"
     ".BR \\-\\-replay ."},
    {"--replay", nullptr, V::Separate, "FILE", C::File, nullptr,
     "play a recorded HID trace back instead of using a device",
     "Play a recording made with\n"
     ".B \\-\\-hid\\-trace\n"
     "back instead of using this machine's devices; nothing real is touched.\n"
     "Each write must be the next recorded one and gets the recorded answer;\n"
     "a write the recording does not have ends the run with exit status 1 and\n"
     "one line naming both. A run that has no outcome when the recording has\n"
     "nothing more to give ends with exit status 3."},
    {"--replay-speed", nullptr, V::Attached, "asap|recorded", C::Words, "asap recorded",
     "answer at once (default) or after the recorded delays",
     "With\n"
     ".BR \\-\\-replay :\n"
     "answer at once\n"
     ".RB ( asap ,\n"
     "the default) or after the delays the recording shows\n"
     ".RB ( recorded )."},
};

}  // namespace

// The same vector on every call. It is a namespace-scope constant, so references to it and its
// entries stay valid for the whole run.
const std::vector<CommandLineOption>& OptionTable::all() { return kOptions; }

// A linear search on the exact, case-sensitive long name. Short names such as "-h" and lowercase
// slash spellings such as "/force" are not found, and give nullptr.
const CommandLineOption* OptionTable::find(std::string_view name) {
    for (const CommandLineOption& option : kOptions) {
        // The first entry with an equal name wins.
        if (name == option.name) return &option;
    }
    return nullptr;
}

}  // namespace r88app
