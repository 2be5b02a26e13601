/*
 * Saves a variable's current value, then sets or unsets it; the destructor puts the saved value
 * back, or unsets the variable if it had none before.
 */
#pragma once
// Sets (or with nullptr unsets) an environment variable for one scope.

#include <cstdlib>
#include <optional>
#include <string>

namespace devio::test {

class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value) : name_(name) {
        // saved_ stays unset when the variable was absent, so the destructor removes it instead of
        // giving it a value.
        if (const char* old = std::getenv(name)) saved_ = old;
        set(value);
    }
    ~ScopedEnvironment() { set(saved_ ? saved_->c_str() : nullptr); }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    void set(const char* value) const {
        if (value != nullptr) {
            ::setenv(name_.c_str(), value, 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }
    std::string name_;
    std::optional<std::string> saved_;
};

}  // namespace devio::test
