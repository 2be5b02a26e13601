// The environment's locale picks the table (LANG set by the test registration).

#include <gtest/gtest.h>

#include "app/LoadDialogString.h"

TEST(LoadDialogStringTest, FollowsTheEnvironmentLocale) {
    EXPECT_NE(r88app::LoadDialogString(1025).find("critical firmware update"), std::string::npos);
    EXPECT_EQ(r88app::LoadDialogString(1027), "Optimizations and minor fixes.");
    EXPECT_EQ(r88app::LoadDialogString(1041),
              "All profiles will be reset to default values, and custom settings will need to be re-entered.");
}
