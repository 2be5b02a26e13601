// The command a refused user is given: copy the rule found beside the
// program, or only apply it when udev already has it.

#include <gtest/gtest.h>

#include <fstream>

#include "app/platform/UdevRuleHint.h"
#include "tests/support/TempFolder.h"

namespace r88test {
namespace {

namespace fs = std::filesystem;
using r88app::platform::UdevRuleHint;

void touch(const fs::path& file) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "# rule\n";
}

TEST(UdevRuleHint, NamesTheRuleToCopyOrOnlyAppliesAnInstalledOne) {
    devio::test::TempFolder folder;
    const fs::path program = folder / "build" / "app";
    const fs::path etc = folder / "etc-rules";
    const fs::path lib = folder / "lib-rules";
    fs::create_directories(program);
    const std::vector<fs::path> system{etc, lib};

    EXPECT_EQ(UdevRuleHint::commandFor(program, system).rfind("sudo cp 70-r88vanta.rules /etc/udev/rules.d/", 0), 0u)
        << "nothing found: the rule's name still says what to look for";

    touch(folder / "build" / "packaging" / "udev" / "70-r88vanta.rules");
    EXPECT_EQ(UdevRuleHint::commandFor(program, system),
              "sudo cp " + (folder / "build" / "packaging" / "udev" / "70-r88vanta.rules").string() +
                  " /etc/udev/rules.d/ && sudo udevadm trigger");

    touch(lib / "70-r88vanta.rules");
    EXPECT_EQ(UdevRuleHint::commandFor(program, system), "sudo udevadm control --reload && sudo udevadm trigger");

    // A folder name with a blank is quoted for the shell.
    fs::create_directories(folder / "my dir" / "app");
    touch(folder / "my dir" / "packaging" / "udev" / "70-r88vanta.rules");
    EXPECT_EQ(UdevRuleHint::commandFor(folder / "my dir" / "app", {}),
              "sudo cp '" + (folder / "my dir" / "packaging" / "udev" / "70-r88vanta.rules").string() +
                  "' /etc/udev/rules.d/ && sudo udevadm trigger");
}

}  // namespace
}  // namespace r88test
