#pragma once
// The values of one settings key as they are kept on disk: a small text file
// with a version line, one line per value and a closing line carrying the
// value count and a CRC-32 of everything before it, so that a truncated or
// damaged file is recognised instead of being half read.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace devio::platform {

class SettingsFile {
public:
    enum class Type { Dword, String };

    struct Value {
        std::string name;  // spelling of the first write
        Type type = Type::Dword;
        std::uint32_t dword = 0;
        std::string text;
    };

    // nullopt when the bytes are not a complete, intact file; problem says why.
    static std::optional<SettingsFile> parse(std::string_view bytes, std::string* problem = nullptr);
    std::string serialise() const;

    // Names compare ignoring ASCII case.
    const Value* find(std::string_view name) const;
    void setDword(std::string_view name, std::uint32_t value);
    void setString(std::string_view name, std::string_view value);

    const std::vector<Value>& values() const { return values_; }

private:
    Value& slot(std::string_view name);
    // A name as the index keys it: ASCII letters lower-cased.
    static std::string folded(std::string_view name);

    std::vector<Value> values_;
    // Folded name -> position in values_: a file of many values reads in linear time.
    std::unordered_map<std::string, std::size_t> index_;
};

}  // namespace devio::platform
