/*
 * Checks XML text against size, NUL and nesting limits before rapidxml parses it. A Scanner walks
 * the tags in rapidxml's reading order without recursion, tracking the open depth and the deepest
 * element, and gives -1 for markup it cannot follow. parse runs these checks first, then copies
 * the text into an owned NUL-terminated buffer that the document parses in place.
 */
#include "devio/platform/BoundedXml.h"

#include <algorithm>
#include <new>

namespace devio::platform {

namespace {

// rapidxml's character classes (its lookup tables), for the bytes that matter.
bool whitespace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
bool node_name(char c) { return c != '\0' && !whitespace(c) && c != '/' && c != '>' && c != '?'; }
bool attribute_name(char c) {
    return c != '\0' && !whitespace(c) && c != '/' && c != '<' && c != '>' && c != '=' && c != '?' && c != '!';
}

// A scan over the text in the order rapidxml reads it, without recursion.
class Scanner {
public:
    explicit Scanner(std::string_view text) : text_(text) {}

    // Returns the deepest element level, with an empty element counted one level below its parent.
    // For example, "<a><b/></a>" gives 2: a raises deepest to 1, and b raises it to 2 without
    // opening a level. Tags still open at the end give -1.
    int run() {
        int depth = 0;
        int deepest = 0;
        for (;;) {
            const std::size_t open = text_.find('<', at_);
            if (open == std::string_view::npos) return depth == 0 ? deepest : -1;
            at_ = open + 1;
            switch (peek()) {
            case '/':
                // A closing tag at depth zero has nothing to close. Closing names are not matched
                // against the opening tag.
                if (depth == 0 || !closing_tag()) return -1;
                --depth;
                break;
            case '?':
                if (!instruction()) return -1;
                break;
            case '!':
                if (!comment_or_cdata()) return -1;
                break;
            default: {
                bool empty = false;
                if (!start_tag(empty)) return -1;
                deepest = std::max(deepest, depth + 1);
                if (!empty) ++depth;
            }
            }
        }
    }

private:
    // Past the end this yields '\0', which every character predicate rejects, so the skip loops
    // stop at the end of the text.
    char peek(std::size_t ahead = 0) const { return at_ + ahead < text_.size() ? text_[at_ + ahead] : '\0'; }
    bool starts(std::string_view what) const { return text_.substr(at_).starts_with(what); }
    void skip_while(bool (*pred)(char)) {
        while (pred(peek())) ++at_;
    }
    bool skip_past(std::string_view end) {
        const std::size_t found = text_.find(end, at_);
        if (found == std::string_view::npos) return false;
        at_ = found + end.size();
        return true;
    }

    // After "</": a name, whitespace, '>'.
    bool closing_tag() {
        ++at_;
        skip_while(node_name);
        skip_while(whitespace);
        if (peek() != '>') return false;
        ++at_;
        return true;
    }

    // After "<": a name, whitespace, attributes, then '>' or "/>".
    bool start_tag(bool& empty) {
        const std::size_t name = at_;
        skip_while(node_name);
        // A '<' followed by no name character, such as "<>" or "< ", is malformed.
        if (at_ == name) return false;
        skip_while(whitespace);
        if (!attributes()) return false;
        empty = peek() == '/';
        if (empty) ++at_;
        if (peek() != '>') return false;
        ++at_;
        return true;
    }

    // name = "value" or name = 'value', as many as follow.
    bool attributes() {
        while (attribute_name(peek())) {
            skip_while(attribute_name);
            skip_while(whitespace);
            if (peek() != '=') return false;
            ++at_;
            skip_while(whitespace);
            const char quote = peek();
            if (quote != '"' && quote != '\'') return false;
            ++at_;
            // The value runs to the next matching quote; the other quote kind and any '<' or '>'
            // inside it are not examined.
            const std::size_t end = text_.find(quote, at_);
            if (end == std::string_view::npos) return false;
            at_ = end + 1;
            skip_while(whitespace);
        }
        return true;
    }

    // After "<": the declaration or an instruction, skipped up to "?>" as
    // rapidxml skips both when it keeps neither.
    bool instruction() {
        ++at_;
        return skip_past("?>");
    }

    // After "<": comments and CDATA; DOCTYPE and the rest are refused.
    bool comment_or_cdata() {
        if (starts("!--")) {
            at_ += 3;
            return skip_past("-->");
        }
        if (starts("![CDATA[")) {
            at_ += 8;
            return skip_past("]]>");
        }
        // Any other "<!" form, DOCTYPE included, makes the whole text malformed.
        return false;
    }

    const std::string_view text_;
    std::size_t at_ = 0;
};

}  // namespace

int BoundedXml::depth(std::string_view text) { return Scanner(text).run(); }

std::unique_ptr<BoundedXml> BoundedXml::parse(std::string_view text, Limits limits, std::string& problem) {
    if (text.size() > limits.max_bytes) {
        problem = "file too large";
        return nullptr;
    }
    // The buffer goes to rapidxml as a NUL-terminated string, so an embedded NUL would cut the
    // text short.
    if (text.find('\0') != std::string_view::npos) {
        problem = "file holds a NUL byte";
        return nullptr;
    }
    const int deepest = depth(text);
    if (deepest < 0) {
        problem = "malformed markup";
        return nullptr;
    }
    if (deepest > limits.max_depth) {
        problem = "elements nested too deeply";
        return nullptr;
    }
    std::unique_ptr<BoundedXml> xml(new BoundedXml());
    // The buffer stays in the same object as the document because rapidxml parses in place and its
    // nodes point into the buffer.
    xml->buffer_.assign(text.begin(), text.end());
    xml->buffer_.push_back('\0');
    // rapidxml reports bad markup by throwing parse_error; that error and allocation failure both
    // become a problem text with a null result.
    try {
        xml->document_.parse<rapidxml::parse_default>(xml->buffer_.data());
    } catch (const rapidxml::parse_error& error) {
        problem = std::string("XML error: ") + error.what();
        return nullptr;
    } catch (const std::bad_alloc&) {
        problem = "out of memory";
        return nullptr;
    }
    return xml;
}

}  // namespace devio::platform
