#pragma once
// The dialog's string table: the neutral English table and the locale tables,
// looked up by language id, with the product name and version substituted.

#include <optional>
#include <string>
#include <vector>

namespace r88app {

class StringTable {
public:
    // The raw text of id in the table of languageId; nullopt when that table
    // does not exist or lacks the id. 1033 is the neutral table.
    static std::optional<std::wstring> find(unsigned languageId, int id);

    // The text for languageId, else the English one, with placeholders
    // replaced; empty when the id is unknown.
    static std::wstring load(unsigned languageId, int id);

    // Every product-name placeholder, then every version placeholder, replaced.
    static std::wstring substitute(std::wstring text);

    // The language ids that have a table of their own, 1033 first.
    static std::vector<unsigned> languages();
};

}  // namespace r88app
