#pragma once
// What the console front end needs to know about its standard streams.

namespace r88app {

class ConsoleTerminal {
public:
    static bool inputIsTerminal();
    static bool outputIsTerminal();
};

}  // namespace r88app
