#pragma once
// Standard input, output and error, made sure of before anything opens a
// file: a descriptor 0, 1 or 2 left closed by whoever started us would go to
// the next file or pipe we open, and the terminal's lines would land in it
// (or our own stop pipe would read them back).

namespace r88app::platform {

class StandardStreams {
public:
    // Opens /dev/null on each of descriptors 0 to 2 that is closed. False when
    // one of them could not be opened (the caller should stop).
    static bool ensureOpen();
};

}  // namespace r88app::platform
