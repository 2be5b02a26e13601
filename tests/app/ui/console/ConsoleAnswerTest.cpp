// The "[y/N]" answer: the update erases the onboard profiles, so only a
// clear yes starts it.

#include <gtest/gtest.h>

#include "app/ui/console/ConsoleAnswer.h"

namespace r88test {
namespace {

TEST(ConsoleAnswer, OnlyYOrYesInAnyCaseSaysYes) {
    const struct {
        const char* line;
        bool yes;
    } cases[] = {{"y", true},    {"Y", true},    {"yes", true},  {"YES", true}, {"yEs", true},
                 {" y\t", true}, {"yes\r", true}, {"", false},   {"n", false},  {"no", false},
                 {"yess", false}, {"y y", false}, {"ja", false}, {"1", false},  {"\xc3\xbd", false}};
    for (const auto& c : cases) EXPECT_EQ(r88app::ConsoleAnswer::isYes(c.line), c.yes) << '"' << c.line << '"';
}

}  // namespace
}  // namespace r88test
