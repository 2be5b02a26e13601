// The depth guard in front of rapidxml must read tags exactly as rapidxml
// does: where they disagree on where a tag ends, a deep document slips past.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "devio/platform/BoundedXml.h"

namespace devio::platform {
namespace {

// The deepest element of a document rapidxml parsed, walked without recursion.
int parsed_depth(const rapidxml::xml_document<>& document) {
    // This is an explicit stack of (node, depth) pairs. The document is depth 0 and each element
    // child adds 1, so "<a><b><c/></b></a>" gives 3. Text, comments, CDATA and declarations are
    // neither counted nor entered.
    int deepest = 0;
    std::vector<std::pair<const rapidxml::xml_node<>*, int>> pending{{&document, 0}};
    while (!pending.empty()) {
        const auto [node, depth] = pending.back();
        pending.pop_back();
        deepest = std::max(deepest, depth);
        for (auto* child = node->first_node(); child != nullptr; child = child->next_sibling()) {
            if (child->type() == rapidxml::node_element) pending.emplace_back(child, depth + 1);
        }
    }
    return deepest;
}

// The limits are 1 MiB of text and 64 levels, roomy enough that no case below is refused by a
// limit.
constexpr BoundedXml::Limits kRoomy{1u << 20, 64};

// Each case holds a '>', a quote, an apostrophe or tags where a naive scan would misjudge where a
// tag ends. For example, "<a x=\"></a><a>\"><b></b></a>" is two deep, because the inner tags sit
// inside the value.
TEST(BoundedXmlTest, TheGuardCountsTheDepthRapidxmlParses) {
    const struct {
        const char* name;
        std::string text;
        int depth;
    } cases[] = {
        {"nested elements", "<a><b><c/></b></a>", 3},
        {"declaration and attributes", "<?xml version=\"1.0\"?><a x=\"1\" y='2'><b/></a>", 2},
        {"a > and tags inside a value", "<a x=\"></a><a>\"><b></b></a>", 2},
        {"a quote in an element name", "<a\"><b></b></a\">", 2},
        {"= and a quote in an element name", "<a=\"><b><c></c></b></a=\">", 3},
        {"an apostrophe in an element name", "<a'><b/></a'>", 2},
        {"space around =", "<a x = 'v' ><b/></a>", 2},
        {"comment and CDATA holding tags", "<a><!-- <b><c> --><![CDATA[<d><e>]]><f/></a>", 2},
        {"an instruction holding tags", "<a><?pi <b><c> ?><f></f></a>", 2},
        {"text with quotes", "<a>\"it's\" <b>x</b></a>", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The guard's own count must match the expected depth before the document is ever parsed.
        EXPECT_EQ(BoundedXml::depth(c.text), c.depth);
        std::string problem;
        const auto parsed = BoundedXml::parse(c.text, kRoomy, problem);
        ASSERT_TRUE(parsed) << problem;
        // The depth of the tree rapidxml actually built must equal the guard's count; any gap
        // between the two is what lets a deep document through.
        EXPECT_EQ(parsed_depth(parsed->document()), c.depth);
    }
}

TEST(BoundedXmlTest, HostileTextIsRefusedBeforeParsing) {
    // This helper appends each to head the given number of times, so deep("", "<a>", 4) yields
    // "<a><a><a><a>".
    const auto deep = [](std::string head, const char* each, int times) {
        for (int i = 0; i < times; ++i) head += each;
        return head;
    };
    constexpr std::size_t kLarge = 1u << 20;
    const struct {
        const char* name;
        std::string text;
        const char* problem;
        // Only the "too many bytes" case sets its own max_bytes (64). Its text is 3 + 64 + 4 = 71
        // bytes, which is over that limit.
        std::size_t max_bytes = kLarge;
    } cases[] = {
        {"deeper than the limit", deep("", "<a>", 4) + "<b/>" + deep("", "</a>", 4), "elements nested too deeply"},
        // The two below are never closed; what matters is that rapidxml never sees them.
        {"deep after a name holding = and a quote", deep("<c fw=\"x\"><a=\"><b>", "<b>", 60000) + "<c\"></c>",
         "malformed markup"},
        {"deep after a name holding a quote", deep("<devices><a\">", "<b>", 86000), "malformed markup"},
        {"deep and closed after such a name", deep("<a=\">", "<b>", 1000) + deep("", "</b>", 1000) + "</a=\">",
         "elements nested too deeply"},
        {"deep inside an unterminated value", deep("<a x=\"", "<b>", 1000), "malformed markup"},
        {"a document type", "<!DOCTYPE a [<!ENTITY e \"x\">]><a/>", "malformed markup"},
        {"a closing tag with no element open", "</a><a/>", "malformed markup"},
        {"an element left open", "<a><b></b>", "malformed markup"},
        {"a NUL byte", std::string("<a>\0</a>", 8), "file holds a NUL byte"},
        {"too many bytes", "<a>" + std::string(64, ' ') + "</a>", "file too large", 64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string problem;
        // The depth limit is 4 here, so the first case's four <a> plus <b/> reach depth 5 and are
        // refused. The cases holding 1000 or more opening tags must fail before rapidxml sees
        // them.
        EXPECT_FALSE(BoundedXml::parse(c.text, {c.max_bytes, 4}, problem));
        // The exact message is compared, so each case must fail for its stated reason and not for
        // another check that happens to come first.
        EXPECT_EQ(problem, c.problem);
    }
}

}  // namespace
}  // namespace devio::platform
