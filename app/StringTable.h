#pragma once
// The dialog's string table: the neutral English table and the locale tables,
// looked up by language id, with the product name and version substituted.
// The tables are kept as the wide text they were written in; what this class
// gives out is UTF-8.

#include <optional>
#include <string>
#include <vector>

namespace r88app {

class StringTable {
public:
    // The raw text of id in the table of languageId; nullopt when that table
    // does not exist or lacks the id. 1033 is the neutral table.
    static std::optional<std::string> find(unsigned languageId, int id);

    // The text for languageId, else the English one, with placeholders
    // replaced; empty when the id is unknown.
    static std::string load(unsigned languageId, int id);

    // Every product-name placeholder, then every version placeholder, replaced.
    static std::string substitute(std::string text);

    // The language ids that have a table of their own, 1033 first.
    static std::vector<unsigned> languages();
};

}  // namespace r88app
