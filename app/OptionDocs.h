#pragma once
// The option lists of --help, the manual page and the bash completion, made
// from the option table. The manual page and the completion are templates
// with one marker line each, which the build replaces (app/docs).

#include <string>

namespace r88app {

class OptionDocs {
public:
    // The options part of --help: one entry per option, the text in a column.
    static std::string helpOptions();
    // The manual page's OPTIONS entries (.TP paragraphs).
    static std::string manualOptions();
    // The completion's pieces: the words it offers, the options whose value
    // follows as the next word, and the cases for values after '='.
    static std::string completionWords();
    static std::string completionNextWordCases();
    static std::string completionAttachedCases();

    // The template with each marker line replaced; the marker lines are
    // "<comment> OPTIONS" (manual), "<comment> OPTION WORDS", "<comment> NEXT WORD
    // CASES" and "<comment> ATTACHED CASES" (completion). Empty when a marker
    // is missing, so a changed template cannot silently lose its lists.
    static std::string fillManual(const std::string& page);
    static std::string fillCompletion(const std::string& script);
};

}  // namespace r88app
