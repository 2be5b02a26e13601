#pragma once
// The VM check programs' results: one "ok"/"FAIL" line per check, flushed at
// once so a VM that dies mid-run still shows how far it got, and a summary.

#include <cstdio>
#include <string>

namespace e2e {

class CheckTally {
public:
    bool check(bool ok, const std::string& what) {
        ++(ok ? passed_ : failed_);
        std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
        std::fflush(stdout);
        return ok;
    }
    // Prints the counts; true when no check failed.
    bool summary() const {
        std::printf("%d passed, %d failed\n", passed_, failed_);
        return failed_ == 0;
    }

private:
    int passed_ = 0;
    int failed_ = 0;
};

}  // namespace e2e
