// Build tool: fills the manual page's and the bash completion's option lists
// from the option table.
//   r88vanta-option-docs manual|completion <template> <output>

#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "app/OptionDocs.h"

// Exit status 2 means a wrong argument count. Status 1 means the template could not be read, it
// had no marker line, or the output could not be written. Status 0 means the output was written.
int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: r88vanta-option-docs manual|completion <template> <output>\n";
        return 2;
    }
    const std::string kind = argv[1];
    std::ifstream in(argv[2], std::ios::binary);
    if (!in) {
        std::cerr << "r88vanta-option-docs: cannot read " << argv[2] << "\n";
        return 1;
    }
    // Reads the whole template in binary mode, so its bytes pass through as they are.
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // An empty result is reported as a missing marker line. An unknown kind also gives an empty
    // string, so it ends in that same message.
    const std::string filled = kind == "manual"       ? r88app::OptionDocs::fillManual(text)
                               : kind == "completion" ? r88app::OptionDocs::fillCompletion(text)
                                                      : std::string();
    if (filled.empty()) {
        std::cerr << "r88vanta-option-docs: " << argv[2] << " has no marker line for the " << kind << " lists\n";
        return 1;
    }
    // An existing output is replaced. A failed open or write only shows up at the flush check
    // below.
    std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
    out << filled;
    if (!out.flush()) {
        std::cerr << "r88vanta-option-docs: cannot write " << argv[3] << "\n";
        return 1;
    }
    return 0;
}
