/*
 * Generates the --help option list, the manual's OPTIONS paragraphs and the bash completion
 * pieces, each from one pass over OptionTable::all() in table order. The option's value kind
 * decides how its name is shown and which completion words and case arms it gets. fillManual and
 * fillCompletion paste these pieces into templates at marker lines, and a missing marker gives an
 * empty result.
 */
#include "app/OptionDocs.h"

#include <sstream>
#include <utility>
#include <vector>

#include "app/OptionTable.h"

namespace r88app {

namespace {

using V = CommandLineOption::Value;
using C = CommandLineOption::Complete;

// The column where --help text starts. A name needs at least one blank before it, so names of 22
// characters or fewer, indent included, share the text's first line.
constexpr std::size_t kHelpColumn = 23;

// "-h, --help", "--wait SECONDS", "--simulate[=KEYS]", "/FORCEDIR=<dir>".
std::string helpName(const CommandLineOption& o) {
    // "--help" with "-h" gives "-h, --help"; options without a short name show only the long one.
    std::string text = o.shortName ? std::string(o.shortName) + ", " + o.name : std::string(o.name);
    switch (o.value) {
        case V::None:
            break;
        case V::Separate:
            text += std::string(" ") + o.valueName;
            break;
        case V::Attached:
            // A slash option shows its value in angle brackets, "/FORCEDIR=<dir>"; a dash option
            // with an attached value shows "--replay-speed=asap|recorded".
            text += OptionTable::isSlash(o.name) ? std::string("=<") + o.valueName + ">" : std::string("=") + o.valueName;
            break;
        case V::Optional:
            text += std::string("[=") + o.valueName + "]";
            break;
    }
    return text;
}

std::vector<std::string> lines(const char* text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// A name as roff sets it: dashes as \-.
std::string roff(const std::string& text) {
    std::string out;
    // Keeps roff from reading a dash as a hyphen: "--wait" becomes "\-\-wait".
    for (const char c : text) out += c == '-' ? std::string("\\-") : std::string(1, c);
    return out;
}

std::string lowerCase(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

std::string manualHeader(const CommandLineOption& o) {
    std::string names = o.shortName ? "\\fB" + roff(o.shortName) + "\\fR, \\fB" + roff(o.name) + "\\fR"
                                    : "\\fB" + roff(o.name) + "\\fR";
    // The value name is lowercased and set in italics, so "SECONDS" shows as "seconds".
    const std::string value = o.valueName ? lowerCase(o.valueName) : std::string();
    switch (o.value) {
        case V::None:
            break;
        case V::Separate:
            names += " \\fI" + value + "\\fR";
            break;
        case V::Attached:
            names += "\\fB=\\fI" + value + "\\fR";
            break;
        case V::Optional:
            names += "[\\fB=\\fI" + value + "\\fR]";
            break;
    }
    return names;
}

// The template with the line holding `marker` (and nothing else but a
// comment lead) replaced by `text`; empty when there is no such line.
std::string replaceMarker(const std::string& in, const std::string& marker, const std::string& text) {
    std::istringstream lines(in);
    std::string out;
    bool found = false;
    for (std::string line; std::getline(lines, line);) {
        const std::size_t at = line.find(marker);
        // A line is a marker only when the marker ends it and everything before it is '#', '.',
        // '\', '"' or blanks. So "# OPTIONS" matches, while "OPTIONS here" or "see OPTIONS" does
        // not.
        const bool isMarker = at != std::string::npos && at + marker.size() == line.size() &&
                              line.find_first_not_of("#.\\\" ") == at;
        // Only the first marker line is replaced; any later one is copied like other lines.
        if (isMarker && !found) {
            // text goes in as is, so it must bring its own line feeds. Every copied line gets a
            // line feed, including a last line that had none.
            out += text;
            found = true;
        } else {
            out += line + "\n";
        }
    }
    return found ? out : std::string();
}

}  // namespace

std::string OptionDocs::helpOptions() {
    std::string out;
    const std::string indent(kHelpColumn, ' ');
    for (const CommandLineOption& o : OptionTable::all()) {
        const std::string name = "  " + helpName(o);
        const std::vector<std::string> text = lines(o.help);
        // "  --replay-speed=asap|recorded" is 30 characters, too wide for the column, so its text
        // starts on the next line, fully indented.
        if (name.size() + 1 > kHelpColumn) {
            out += name + "\n";
            for (const std::string& line : text) out += indent + line + "\n";
            continue;
        }
        for (std::size_t i = 0; i < text.size(); ++i) {
            // The name is padded to the column: "  --hid-trace FILE" (18 characters) gets 5
            // blanks. Later help lines take only the indent.
            out += (i == 0 ? name + std::string(kHelpColumn - name.size(), ' ') : indent) + text[i] + "\n";
        }
    }
    return out;
}

std::string OptionDocs::manualOptions() {
    std::string out;
    // Each option becomes a .TP paragraph: the header line, then its manual text as written.
    for (const CommandLineOption& o : OptionTable::all()) out += ".TP\n" + manualHeader(o) + "\n" + o.manual + "\n";
    return out;
}

std::string OptionDocs::completionWords() {
    std::string out;
    for (const CommandLineOption& o : OptionTable::all()) {
        if (o.shortName) out += std::string(o.shortName) + " ";
        switch (o.value) {
            case V::None:
            case V::Separate:
                out += std::string(o.name) + " ";
                break;
            case V::Attached:
                out += std::string(o.name) + "= ";
                break;
            case V::Optional:
                // An optional value offers both forms, "--simulate" and "--simulate=".
                out += std::string(o.name) + " " + o.name + "= ";
                break;
        }
    }
    // Removes the trailing blank after the last word.
    out.pop_back();
    return out;
}

std::string OptionDocs::completionNextWordCases() {
    std::string out;
    for (const CommandLineOption& o : OptionTable::all()) {
        // Only options whose value is a separate word get an arm here. Without a File or Directory
        // choice the arm just returns, offering nothing.
        if (o.value != V::Separate) continue;
        out += std::string("        ") + o.name + ")\n";
        if (o.complete == C::File) out += "            _filedir\n";
        if (o.complete == C::Directory) out += "            _filedir -d\n";
        out += "            return\n            ;;\n";
    }
    return out;
}

std::string OptionDocs::completionAttachedCases() {
    std::string out;
    for (const CommandLineOption& o : OptionTable::all()) {
        // Separate options also get an arm, for the name=value form. ScenarioKeys options get
        // none.
        if (o.value == V::None || o.complete == C::ScenarioKeys) continue;
        const std::string name = o.name;
        std::string pattern = name + "=*";
        // Slash options also match in lower case: "/FORCEDIR=* | /forcedir=*".
        if (OptionTable::isSlash(name)) pattern += " | " + lowerCase(name) + "=*";
        // The emitted shell line drops everything up to '=' from the word being completed, so only
        // the value is completed.
        out += "        " + pattern + ")\n            cur=${cur#*=}\n";
        if (o.complete == C::File) out += "            _filedir\n";
        if (o.complete == C::Directory) out += "            _filedir -d\n";
        if (o.complete == C::Words) {
            out += std::string("            COMPREPLY=($(compgen -W \"") + o.words + "\" -- \"$cur\"))\n";
        }
        out += "            return\n            ;;\n";
    }
    return out;
}

std::string OptionDocs::fillManual(const std::string& page) { return replaceMarker(page, "OPTIONS", manualOptions()); }

std::string OptionDocs::fillCompletion(const std::string& script) {
    std::string out = replaceMarker(script, "OPTION WORDS", "    local options=\"" + completionWords() + "\"\n");
    // Each step runs only while the previous one found its marker, so one missing marker gives
    // empty.
    if (!out.empty()) out = replaceMarker(out, "NEXT WORD CASES", completionNextWordCases());
    if (!out.empty()) out = replaceMarker(out, "ATTACHED CASES", completionAttachedCases());
    return out;
}

}  // namespace r88app
