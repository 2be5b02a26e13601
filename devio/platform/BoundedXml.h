#pragma once
// Reads a small XML file of our own with rapidxml, refusing first what would
// harm the process: too many bytes, a NUL byte, a DOCTYPE or other
// declaration, and elements nested deeper than a limit (rapidxml descends
// once per level, so a deep document would exhaust the stack). The depth is
// counted by a scan that follows rapidxml's own grammar for names, attributes
// and quotes, so that both agree on where every tag ends.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <rapidxml/rapidxml.hpp>

namespace devio::platform {

class BoundedXml {
public:
    struct Limits {
        std::size_t max_bytes = 0;
        int max_depth = 0;
    };

    // The parsed document, or null with the reason in problem.
    static std::unique_ptr<BoundedXml> parse(std::string_view text, Limits limits, std::string& problem);
    // The deepest element nesting of text as rapidxml would read it (the
    // root element is at depth 1); -1 when the markup is malformed or holds a
    // declaration other than <?...?>.
    static int depth(std::string_view text);

    const rapidxml::xml_document<>& document() const { return document_; }

    BoundedXml(const BoundedXml&) = delete;
    BoundedXml& operator=(const BoundedXml&) = delete;

private:
    BoundedXml() = default;

    std::vector<char> buffer_;  // the text the document's strings point into
    rapidxml::xml_document<> document_;
};

}  // namespace devio::platform
