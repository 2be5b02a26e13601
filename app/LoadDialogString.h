#pragma once
// The dialog's texts in the environment's language.

#include <string>

namespace r88app {

// The text of string id (UTF-8) with the product name and version
// substituted, from the table of the message locale, else English.
std::string LoadDialogString(int id);

}  // namespace r88app
