/*
 * Turns the argument list into UpdaterOptions, a list of pass-through arguments and at most one
 * error line. Parser walks the arguments once. A double-dash argument is split at its first '='
 * and checked against OptionTable before a branch sets a field; slash arguments pass through
 * untouched; single-dash arguments are read as joined short letters; anything else is an error.
 * Only the first error is kept, and it ends the loop. Options that take a value may consume the
 * next argument by advancing index_. After the loop the combination of options is checked, and
 * helpText assembles the usage text around OptionDocs.
 */
#include "app/UpdaterOptions.h"

#include "app/OptionDocs.h"
#include "app/OptionTable.h"

#include <charconv>
#include <string_view>
#include <system_error>

namespace r88app {

namespace {

struct Split {
    std::string_view name;
    // Present only when '=' appears, possibly empty: "--wait=" gives an empty value.
    std::optional<std::string_view> value;  // after '='
};

Split splitOption(std::string_view argument) {
    const std::size_t eq = argument.find('=');
    if (eq == std::string_view::npos) return {argument, std::nullopt};
    // Splits at the first '=': "--hid-trace=a=b" gives the name "--hid-trace" and the value "a=b".
    return {argument.substr(0, eq), argument.substr(eq + 1)};
}

// An argument as an error line shows it: control characters (a newline, an
// escape sequence) written as \xNN, so that they cannot forge or hide lines.
std::string shown(std::string_view text) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // A newline (0x0A) becomes \x0A and DEL (0x7F) becomes \x7F, while bytes at or above 0x80
        // pass through so that UTF-8 stays readable.
        if (byte >= 0x20 && byte != 0x7F) {
            out.push_back(c);
            continue;
        }
        out += "\\x";
        out.push_back(kDigits[byte >> 4]);
        out.push_back(kDigits[byte & 0x0F]);
    }
    return out;
}

// The bytes of the UTF-8 character that starts at i (1 for a stray byte).
std::size_t characterLength(std::string_view text, std::size_t i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte sets the expected length: 0xE2 expects 3 bytes, and a continuation byte (0x80
    // to 0xBF) counts as 1.
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    std::size_t n = 1;
    while (n < length && i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) ++n;
    return n;
}

// Plain decimal notation only ("30", "0.2"): no sign, exponent or hex.
std::optional<double> parseSeconds(std::string_view text) {
    // The 20-character cap bounds the input, and the loop admits at most one dot.
    if (text.empty() || text.size() > 20) return std::nullopt;
    std::string digits;
    bool dot = false;
    bool digit = false;
    for (char c : text) {
        if (c == '.' && !dot) {
            dot = true;
        } else if (c >= '0' && c <= '9') {
            digit = true;
        } else {
            return std::nullopt;
        }
        digits.push_back(c);
    }
    if (!digit) return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    // The negated comparison rejects zero as well as NaN. For example, "0" fails, "86400" passes,
    // and "86400.5" fails.
    if (!(value > 0.0) || value > OptionsParser::kMaxWaitSeconds) return std::nullopt;
    return value;
}

class Parser {
public:
    explicit Parser(const std::vector<std::string>& arguments) : args_(arguments) {}

    OptionsResult run() {
        // result_.ok() in the condition ends the walk at the first error.
        for (index_ = 0; index_ < args_.size() && result_.ok(); ++index_) {
            const std::string& argument = args_[index_];
            // A starts-with test. A bare "--" becomes the name "--", which the table does not
            // hold, so it is reported as unknown.
            if (argument.rfind("--", 0) == 0) {
                option(splitOption(argument));
            } else if (isSlashOption(argument)) {
                result_.passThrough.push_back(argument);
            } else if (argument.size() > 1 && argument[0] == '-') {
                shortOptions(argument);
            } else {
                fail("unexpected argument '" + shown(argument) + "' (see --help)");
            }
        }
        if (result_.ok()) checkCombination();
        return result_;
    }

private:
    static bool isSlashOption(std::string_view argument) {
        return argument.rfind("/", 0) == 0 || argument.find("/FORCEDIR=") != std::string_view::npos;
    }

    static bool inTable(char shortName) {
        for (const CommandLineOption& option : OptionTable::all()) {
            // shortName is a string such as "-h", so index 1 holds the letter; entries without a
            // short name are skipped.
            if (option.shortName && option.shortName[1] == shortName) return true;
        }
        return false;
    }

    // "-h", "-V", "-v", and several of them joined ("-vV").
    void shortOptions(std::string_view argument) {
        UpdaterOptions& o = result_.options;
        // Letters are handled left to right. With "-vx", verbose is set and then "-x" is reported,
        // and that error makes the whole result fail.
        for (std::size_t i = 1; i < argument.size(); ++i) {
            const char c = argument[i];
            if (!inTable(c)) {
                return fail("unknown option -" + shown(argument.substr(i, characterLength(argument, i))) +
                            " (see --help)");
            }
            if (c == 'h') {
                o.help = true;
            } else if (c == 'V') {
                o.version = true;
            } else if (c == 'v') {
                o.verbose = true;
            } else {
                // A letter that the table holds but no branch here handles is reported as unknown
                // too.
                return fail("unknown option -" + shown(argument.substr(i, characterLength(argument, i))) +
                            " (see --help)");
            }
        }
    }

    void checkCombination() {
        const UpdaterOptions& o = result_.options;
        if (o.list && o.check) fail("--list and --check cannot be used together");
    }

    void fail(std::string message) {
        // Keeps the first message, so the later ones that run() or checkCombination might add are
        // dropped.
        if (result_.ok()) result_.error = std::move(message);
    }

    void flag(bool& target, const Split& split) {
        // "--help=1" gives "--help takes no value".
        if (split.value) return fail(shown(split.name) + " takes no value");
        target = true;
    }

    // The value after '=' or the next argument.
    std::optional<std::string> value(const Split& split) {
        if (split.value) return std::string(*split.value);
        // At the last argument there is no value.
        if (index_ + 1 >= args_.size()) return std::nullopt;
        // Advancing index_ here makes the for loop's ++ skip the consumed argument.
        return args_[++index_];
    }

    // A file name: after '=', or the next argument unless that is a dash
    // option ("--hid-trace --console" names no file; "--hid-trace=--console"
    // does). A slash is a path: "/LOG" there names the file /LOG.
    std::optional<std::string> fileName(const Split& split, const char* option) {
        if (!split.value && index_ + 1 < args_.size()) {
            const std::string& next = args_[index_ + 1];
            // A lone "-" is longer than nothing but not longer than one character, so it is taken
            // as a file name.
            if (next.size() > 1 && next[0] == '-') {
                fail(std::string(option) + " needs a file name, not the option '" + shown(next) + "' (write " + option +
                     "=FILE for a file whose name starts so)");
                return std::nullopt;
            }
        }
        std::optional<std::string> file = value(split);
        // "--replay=" yields an empty name and is refused here.
        if (!file || file->empty()) {
            fail(std::string(option) + " needs a file name");
            return std::nullopt;
        }
        return file;
    }

    void option(const Split& split) {
        UpdaterOptions& o = result_.options;
        // What the table does not hold is no option, whatever a branch below knows.
        if (!OptionTable::find(split.name)) return fail("unknown option " + shown(split.name) + " (see --help)");
        if (split.name == "--help") return flag(o.help, split);
        if (split.name == "--version") return flag(o.version, split);
        if (split.name == "--verbose") return flag(o.verbose, split);
        if (split.name == "--list") return flag(o.list, split);
        if (split.name == "--check") return flag(o.check, split);
        if (split.name == "--json") return flag(o.json, split);
        if (split.name == "--console") return flag(o.console, split);
        if (split.name == "--yes") return flag(o.yes, split);
        // Never takes the next argument; a bare --simulate leaves the scenario empty, and a later
        // --simulate replaces an earlier one.
        if (split.name == "--simulate") {
            o.simulate = true;
            o.scenario = split.value ? std::string(*split.value) : std::string();
            return;
        }
        if (split.name == "--wait") {
            const std::optional<std::string> text = value(split);
            if (!text) return fail("--wait needs a number of seconds");
            // A failed parse leaves waitSeconds empty, but the error set below fails the whole
            // result anyway.
            o.waitSeconds = parseSeconds(*text);
            if (!o.waitSeconds) {
                return fail("--wait needs a number of seconds above 0 and up to " +
                            std::to_string(OptionsParser::kMaxWaitSeconds) + " (such as 30 or 0.5), not '" +
                            shown(*text) + "'");
            }
            return;
        }
        if (split.name == "--hid-trace") {
            if (const std::optional<std::string> file = fileName(split, "--hid-trace")) o.hidTraceFile = *file;
            return;
        }
        if (split.name == "--replay" || split.name == "--replay-speed") return replay(split);
        // Reached for a name that the table holds but no branch above handles.
        fail("the option " + shown(split.name) + " is not handled");
    }

    void replay(const Split& split) {
        UpdaterOptions& o = result_.options;
        if (split.name == "--replay") {
            if (const std::optional<std::string> file = fileName(split, "--replay")) o.replayFile = *file;
            return;
        }
        const std::optional<std::string> text = value(split);
        // Compared exactly, so "ASAP" is refused.
        if (!text || (*text != "asap" && *text != "recorded")) {
            return fail("--replay-speed needs asap or recorded");
        }
        o.replaySpeed = *text;
    }

    const std::vector<std::string>& args_;
    std::size_t index_ = 0;
    OptionsResult result_;
};

}  // namespace

OptionsResult OptionsParser::parse(const std::vector<std::string>& arguments) { return Parser(arguments).run(); }

std::string OptionsParser::helpText(const std::string& scenarioKeys) {
    std::string text =
        "Usage: r88vanta-update [options]\n"
        "Installs the packaged firmware into the R88 VANTA Gaming Mouse.\n"
        "\n" +
        OptionDocs::helpOptions() +
        "\n"
        "Exit status: 0 updated or up to date, 1 update failed (or --check: no mouse or error),\n"
        "2 bad command line, 3 ended before an outcome (declined, closed, --wait ran out,\n"
        "stopped by a signal), 10 --check: an update is available.\n";
    // Without keys, the simulation section is left out.
    if (!scenarioKeys.empty()) text += "\nSimulation keys:\n" + scenarioKeys;
    return text;
}

}  // namespace r88app
