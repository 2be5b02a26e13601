#pragma once
// One JSON object on one line, built field by field, for scripts that read
// the updater's progress (--json).

#include <string>
#include <string_view>

namespace r88app {

class JsonLine {
public:
    JsonLine& add(std::string_view key, std::string_view text);
    JsonLine& add(std::string_view key, const std::string& text) { return add(key, std::string_view(text)); }
    JsonLine& add(std::string_view key, const char* text) { return add(key, std::string_view(text)); }
    JsonLine& add(std::string_view key, long long number);
    JsonLine& add(std::string_view key, int number) { return add(key, static_cast<long long>(number)); }
    JsonLine& add(std::string_view key, bool value);

    // The object and a line feed.
    std::string str() const { return "{" + fields_ + "}\n"; }

    // A JSON string literal of UTF-8 text; control characters escaped.
    static std::string quote(std::string_view text);

private:
    void key(std::string_view name);

    std::string fields_;
};

}  // namespace r88app
