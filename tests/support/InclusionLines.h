#pragma once
// The force-inclusion lines of the process's xLog file.

#include <sstream>
#include <string>
#include <vector>

namespace devio::test {

// Level, tag (without its padding) and function with message, tab separated,
// of each line of the log whose message is exactly message.
inline std::vector<std::string> linesWithMessage(const std::string& log, const std::string& message) {
    std::vector<std::string> found;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::istringstream split(line);
        for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
        if (fields.size() != 7) continue;
        const std::string& text = fields[6];
        const std::string ending = " " + message;
        if (text.size() < ending.size() || text.compare(text.size() - ending.size(), ending.size(), ending) != 0) {
            continue;
        }
        std::string tag = fields[5];
        tag.erase(tag.find_last_not_of(' ') + 1);
        found.push_back(fields[4] + "\t" + tag + "\t" + text);
    }
    return found;
}

// The one inclusion line a class logs: level 3, the class name as tag.
inline std::string inclusionLine(const std::string& className, const std::string& digits) {
    const std::string function = "IFeatureForceInclusion" + digits + "::IFeatureForceInclusion" + digits;
    return "3\t-" + className + "-\t" + function + " Devio: Feature" + digits + " included";
}

}  // namespace devio::test
