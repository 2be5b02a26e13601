#pragma once
// Every option of the command line, once. The parser refuses what is not
// here, and --help, the manual page and the bash completion are made from it
// (OptionDocs), so none of them can list an option the others lack.

#include <string_view>
#include <vector>

namespace r88app {

struct CommandLineOption {
    enum class Value {
        None,      // --yes
        Separate,  // --wait SECONDS, or --wait=SECONDS
        Attached,  // --replay-speed=asap|recorded, /FORCEDIR=dir
        Optional,  // --simulate[=KEYS]
    };
    // What the shell offers for the value.
    enum class Complete { Nothing, File, Directory, Words, ScenarioKeys };

    const char* name;       // "--wait", "/FORCE"
    const char* shortName;  // "-h", or nullptr
    Value value;
    const char* valueName;  // "SECONDS", "FILE", "asap|recorded"; nullptr without a value
    Complete complete;
    const char* words;      // Complete::Words: the choices, separated by spaces
    const char* help;       // --help's text; '\n' starts a continuation line
    const char* manual;     // the manual page's paragraph (roff)
};

class OptionTable {
public:
    static const std::vector<CommandLineOption>& all();
    // The entry of a double-dash name ("--wait", without "=value"); nullptr if none.
    static const CommandLineOption* find(std::string_view name);
    // Whether the argument is one of the slash options, whose letter case is ignored.
    static bool isSlash(std::string_view name) { return !name.empty() && name.front() == '/'; }
};

}  // namespace r88app
