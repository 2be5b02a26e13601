/*
 * Parses one flat JSON object into a key-to-text map, moving a single cursor, at_, forward through
 * a borrowed string_view. parse drives the grammar: a brace, then key-colon-value pairs split by
 * commas, a closing brace, then only blanks. Quoted values are unescaped by string(), and all
 * others are kept as written by bare(). Any failure, a repeated key included, gives nullopt rather
 * than a partial map.
 */
#pragma once
// Reads one JSON object whose values are strings, numbers, true, false or
// null (no nesting), as the updater's --json lines are. Values come back as
// text: strings unescaped (\uXXXX below 0x80 only), the rest as written.
// nullopt for anything that is not such an object.

#include <cctype>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace r88test {

class FlatJson {
public:
    // For example {"a": 1, "b": "x"} gives a→"1" and b→"x"; a second "a" makes emplace report no
    // insertion, and the whole parse fails.
    static std::optional<std::map<std::string, std::string>> parse(std::string_view text) {
        FlatJson p(text);
        std::map<std::string, std::string> fields;
        p.blanks();
        if (!p.take('{')) return std::nullopt;
        p.blanks();
        if (p.take('}')) return p.end() ? std::optional(fields) : std::nullopt;
        for (;;) {
            p.blanks();
            const auto key = p.string();
            p.blanks();
            if (!key || !p.take(':')) return std::nullopt;
            p.blanks();
            const auto value = p.peek('"') ? p.string() : p.bare();
            if (!value || !fields.emplace(*key, *value).second) return std::nullopt;
            p.blanks();
            if (p.take('}')) return p.end() ? std::optional(fields) : std::nullopt;
            if (!p.take(',')) return std::nullopt;
        }
    }

private:
    explicit FlatJson(std::string_view text) : text_(text) {}

    bool peek(char c) const { return at_ < text_.size() && text_[at_] == c; }
    bool take(char c) {
        if (!peek(c)) return false;
        ++at_;
        return true;
    }
    // Only spaces and tabs count as blanks, so a trailing newline or carriage return makes end()
    // false.
    void blanks() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t')) ++at_;
    }
    bool end() {
        blanks();
        return at_ == text_.size();
    }
    std::optional<std::string> string() {
        if (!take('"')) return std::nullopt;
        std::string out;
        while (at_ < text_.size()) {
            const char c = text_[at_++];
            if (c == '"') return out;
            if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_ >= text_.size()) return std::nullopt;
            const char e = text_[at_++];
            if (e == 'n') out += '\n';
            else if (e == 't') out += '\t';
            else if (e == 'r') out += '\r';
            else if (e == '"' || e == '\\' || e == '/') out += e;
            else if (e == 'u' && at_ + 4 <= text_.size()) {
                // The four characters after the u are read in base 16; a code below 0x80 becomes
                // that one byte and any other becomes '?', so digits 0041 give A and 00e9 give ?.
                // With fewer than four characters left, the rejecting branch is taken.
                const unsigned code = std::stoul(std::string(text_.substr(at_, 4)), nullptr, 16);
                at_ += 4;
                out += code < 0x80 ? std::string(1, static_cast<char>(code)) : "?";
            } else {
                return std::nullopt;
            }
        }
        return std::nullopt;
    }
    // Takes the longest run of letters, digits, '-', '.' and '+'. The words true, false and null
    // pass; any other run must start with a digit or '-', with no further number check, so 1e+5
    // comes back unchanged. An empty run, as before '[' or '{', rejects the value.
    std::optional<std::string> bare() {
        const std::size_t from = at_;
        while (at_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[at_])) || text_[at_] == '-' ||
                                      text_[at_] == '.' || text_[at_] == '+')) {
            ++at_;
        }
        const std::string word(text_.substr(from, at_ - from));
        if (word == "true" || word == "false" || word == "null") return word;
        if (word.empty() || !(std::isdigit(static_cast<unsigned char>(word[0])) || word[0] == '-')) return std::nullopt;
        return word;
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

}  // namespace r88test
