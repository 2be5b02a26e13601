// Command line, launch counter, packet cutting, texts and exit status.

#include <gtest/gtest.h>

#include "tests/support/DialogFakes.h"
#include "tests/support/TempFolder.h"
#include "app/CommandLine.h"
#include "app/ExitStatus.h"
#include "app/FirmwareImages.h"
#include "app/FirmwareVersionText.h"
#include "app/LaunchCounter.h"
#include "app/LocaleLanguage.h"
#include "app/OptionDocs.h"
#include "app/OptionTable.h"
#include "app/ProductConstants.h"
#include "app/StringTable.h"
#include "app/UpdaterOptions.h"
#include "devio/platform/SettingsStore.h"

namespace r88test {
namespace {

// One row per command line: the arguments, then the values g_force and g_logToFile should hold
// afterwards.
struct SlashCase {
    std::vector<std::string> args;
    bool force;
    bool log;
};

TEST(ParseCommandLineTest, SlashOptions) {
    // Whole-word slash options match in any case, but /FORCEDIR= is found anywhere inside an
    // argument and needs a non-empty value; duplicates, unknown words and dash or bare forms
    // change nothing.
    const SlashCase cases[] = {
        {{}, false, false},
        {{"/FORCE"}, true, false},
        {{"/force"}, true, false},
        {{"/Log"}, false, true},
        {{"/FORCEX"}, false, false},
        {{"/FORCEDIR="}, false, false},
        {{"/FORCEDIR=C:\\x"}, true, false},
        {{"xx/FORCEDIR=y"}, true, false},
        {{"/forcedir=y"}, false, false},  // the search is case-sensitive
        {{"unknown", "/LOG", "/FORCE", "/LOG"}, true, true},
        {{"FORCE", "-LOG", "/LOGX"}, false, false},
    };
    for (const SlashCase& c : cases) {
        // The flags are globals that keep their values between calls, so each row starts from
        // false.
        r88app::g_force = false;
        r88app::g_logToFile = false;
        std::vector<const char*> argv;
        for (const auto& a : c.args) argv.push_back(a.c_str());
        // ParseCommandLine returns true for any non-empty argument list, even one with nothing it
        // recognises, and false for an empty one.
        EXPECT_EQ(r88app::ParseCommandLine(static_cast<int>(argv.size()), argv.data()), !argv.empty());
        EXPECT_EQ(r88app::g_force, c.force) << (c.args.empty() ? std::string() : c.args[0]).size();
        EXPECT_EQ(r88app::g_logToFile, c.log);
    }
    // A count of 1 with a null argv gives false; the globals are then cleared so later tests do
    // not inherit them.
    EXPECT_FALSE(r88app::ParseCommandLine(1, nullptr));
    r88app::g_force = false;
    r88app::g_logToFile = false;
}

TEST(UpdaterOptionsTest, ValidOptions) {
    // -vV is two bundled short options, verbose and version; every slash-style word, known or not,
    // goes to passThrough in order, while double-dash options are consumed.
    auto r = r88app::OptionsParser::parse({"/FORCE", "--console", "--yes", "--wait", "30",
                                           "--hid-trace=/tmp/t.log", "--simulate=start=boot", "xx/FORCEDIR=y",
                                           "/unknown", "-vV", "--list", "--json"});
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_TRUE(r.options.console);
    EXPECT_TRUE(r.options.yes);
    EXPECT_EQ(r.options.waitSeconds, 30.0);
    EXPECT_EQ(r.options.hidTraceFile, std::string("/tmp/t.log"));
    EXPECT_TRUE(r.options.simulate);
    EXPECT_EQ(r.options.scenario, "start=boot");
    EXPECT_TRUE(r.options.verbose);
    EXPECT_TRUE(r.options.version);
    EXPECT_FALSE(r.options.help);
    EXPECT_TRUE(r.options.list);
    EXPECT_TRUE(r.options.json);
    EXPECT_FALSE(r.options.check);
    // Slash options pass through, the unknown one too: ParseCommandLine ignores it.
    EXPECT_EQ(r.passThrough, (std::vector<std::string>{"/FORCE", "xx/FORCEDIR=y", "/unknown"}));

    // --simulate without an attached value leaves the scenario empty, and 86400 seconds, the upper
    // bound, is still accepted.
    auto plain = r88app::OptionsParser::parse({"--simulate", "--help", "--version", "--wait=86400"});
    ASSERT_TRUE(plain.ok()) << plain.error;
    EXPECT_TRUE(plain.options.simulate);
    EXPECT_TRUE(plain.options.scenario.empty());
    EXPECT_TRUE(plain.options.help);
    EXPECT_TRUE(plain.options.version);
    EXPECT_EQ(plain.options.waitSeconds, 86400.0);
}

TEST(UpdaterOptionsTest, WaitTakesDecimalSeconds) {
    const struct {
        const char* text;
        double seconds;
    } cases[] = {{"0.2", 0.2}, {"1.5", 1.5}, {".5", 0.5}, {"2.", 2.0}, {"007", 7.0}, {"0.001", 0.001},
                 {"86400.0", 86400.0}};
    for (const auto& c : cases) {
        // Each text must parse to exactly the double its literal gives, so leading or trailing
        // dots and leading zeros are read as plain decimals.
        auto r = r88app::OptionsParser::parse({"--wait", c.text});
        ASSERT_TRUE(r.ok()) << r.error;
        EXPECT_EQ(r.options.waitSeconds, c.seconds) << c.text;
    }
}

TEST(UpdaterOptionsTest, ValueOfAnOptionIsNotASlashOption) {
    // The word after --hid-trace is taken as its value even though it looks like a slash option,
    // so passThrough stays empty.
    auto r = r88app::OptionsParser::parse({"--hid-trace", "/LOG"});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.options.hidTraceFile, std::string("/LOG"));
    EXPECT_TRUE(r.passThrough.empty());
}

TEST(UpdaterOptionsTest, BadValuesGiveClearErrors) {
    // A row only needs its text somewhere in the error. Bad --wait values are quoted back, an
    // over-range one names the 86400 limit, and a missing or empty value names the option. Control
    // characters appear as upper-case \xHH escapes.
    const struct {
        std::vector<std::string> args;
        const char* mentions;
    } cases[] = {
        {{"--wait"}, "--wait"},
        {{"--wait", "0"}, "'0'"},
        {{"--wait", "-5"}, "'-5'"},
        {{"--wait=abc"}, "'abc'"},
        {{"--wait", "86401"}, "86400"},
        {{"--wait", "86400.01"}, "'86400.01'"},
        {{"--wait", "0.0"}, "'0.0'"},
        {{"--wait", "."}, "'.'"},
        {{"--wait", "1.2.3"}, "'1.2.3'"},
        {{"--wait", "1e3"}, "'1e3'"},
        {{"--wait", "0x10"}, "'0x10'"},
        {{"--wait", "+1"}, "'+1'"},
        {{"--wait", "nan"}, "'nan'"},
        {{"--wait", "1,5"}, "'1,5'"},
        {{"--wait=99999999999"}, "--wait"},
        {{"--hid-trace"}, "--hid-trace"},
        {{"--hid-trace="}, "--hid-trace"},
        {{"--hid-trace", "--console"}, "--hid-trace needs a file name, not the option '--console'"},
        {{"--hid-trace", "-v"}, "not the option '-v'"},
        {{"--replay", "--yes"}, "--replay needs a file name, not the option '--yes'"},
        {{"--frobnicate\n--yes"}, "unknown option --frobnicate\\x0A--yes"},
        {{"bad\x1b[2Jtext"}, "unexpected argument 'bad\\x1B[2Jtext'"},
        {{"--yes=1"}, "--yes takes no value"},
        {{"--frobnicate"}, "unknown option --frobnicate"},
        {{"other"}, "unexpected argument 'other'"},
        {{"--yes", "FORCE"}, "unexpected argument 'FORCE'"},
        {{""}, "unexpected argument ''"},
        {{"-"}, "unexpected argument '-'"},
        {{"-y"}, "unknown option -y"},
        {{"-vx"}, "unknown option -x"},
        {{"--check", "--list"}, "cannot be used together"},
        {{"--json=1"}, "--json takes no value"},
    };
    // Every row must fail, with its listed words found in r.error, which is printed when they are
    // not.
    for (const auto& c : cases) {
        auto r = r88app::OptionsParser::parse(c.args);
        EXPECT_FALSE(r.ok());
        EXPECT_NE(r.error.find(c.mentions), std::string::npos) << r.error;
    }
}

TEST(UpdaterOptionsTest, HelpListsOptionsAndScenarioKeys) {
    // The argument is text for the scenario keys; initial_version among the expected words can
    // only come from it.
    const std::string text = r88app::OptionsParser::helpText("  initial_version=X.Y.Z\n");
    for (const char* word : {"--simulate", "--console", "--yes", "--wait", "--hid-trace", "/FORCE", "initial_version",
                             "-h, --help", "-V, --version", "-v, --verbose", "--list", "--check", "--json"}) {
        EXPECT_NE(text.find(word), std::string::npos) << word;
    }
}

// The option table is the one list: every double-dash option in it parses,
// nothing else does, and the help, manual and completion lists are made
// from it (the packaging checks compare the installed ones).
TEST(OptionTableTest, EveryOptionParsesAndNoOtherDoes) {
    using r88app::CommandLineOption;
    // Slash options are skipped: they pass through rather than being parsed.
    for (const CommandLineOption& option : r88app::OptionTable::all()) {
        if (r88app::OptionTable::isSlash(option.name)) continue;
        std::vector<std::string> arguments;
        const std::string name = option.name;
        // Builds the smallest valid command line for each value kind: None and Optional alone,
        // Separate followed by a value, Attached joined with =.
        switch (option.value) {
            case CommandLineOption::Value::None:
            case CommandLineOption::Value::Optional:
                arguments = {name};
                break;
            case CommandLineOption::Value::Separate:
                // --wait needs a number in range, so it gets 5; every other separate value is a
                // file name.
                arguments = {name, name == "--wait" ? "5" : "file.txt"};
                break;
            case CommandLineOption::Value::Attached:
                // The value is the option's words text up to its first space, or all of it when
                // there is no space.
                arguments = {name + "=" + std::string(option.words).substr(0, std::string(option.words).find(' '))};
                break;
        }
        const auto parsed = r88app::OptionsParser::parse(arguments);
        EXPECT_TRUE(parsed.ok()) << name << ": " << parsed.error;
        if (option.shortName) {
            EXPECT_TRUE(r88app::OptionsParser::parse({option.shortName}).ok()) << option.shortName;
        }
        const std::string help = r88app::OptionsParser::helpText("");
        EXPECT_NE(help.find(name), std::string::npos) << name;
    }
    // Near misses are refused: a slash name written with dashes, a misspelt option, an unknown
    // short letter and a name with extra letters.
    for (const char* unknown : {"--force", "--replay-sped=asap", "-x", "--helpme"}) {
        const auto parsed = r88app::OptionsParser::parse({unknown});
        EXPECT_NE(parsed.error.find("unknown option"), std::string::npos) << unknown << ": " << parsed.error;
    }
}

TEST(OptionTableTest, TemplatesWithoutTheirMarkerLinesAreRefused) {
    // The marker line sits between the OPTIONS and EXIT STATUS headings; fillManual swaps it for
    // one .TP entry per option, shown here for --wait.
    const std::string manual = r88app::OptionDocs::fillManual(".SH OPTIONS\n.\\\" OPTIONS\n.SH EXIT STATUS\n");
    EXPECT_NE(manual.find(".TP\n\\fB\\-\\-wait\\fR \\fIseconds\\fR\n"), std::string::npos) << manual;
    EXPECT_EQ(manual.find("\\\" OPTIONS"), std::string::npos) << "the marker is replaced";
    // Without the marker line fillManual returns an empty string, not the template unchanged.
    EXPECT_EQ(r88app::OptionDocs::fillManual(".SH OPTIONS\n.SH EXIT STATUS\n"), "");
    const std::string script = "    # NEXT WORD CASES\n    # ATTACHED CASES\n    # OPTION WORDS\n";
    const std::string completion = r88app::OptionDocs::fillCompletion(script);
    // The completion's option words start with the three slash forms and then -h and --help.
    EXPECT_NE(completion.find("local options=\"/FORCE /LOG /FORCEDIR= -h --help"), std::string::npos) << completion;
    EXPECT_NE(completion.find("        --replay-speed=*)\n"), std::string::npos) << completion;
    // With the attached-cases marker missing, fillCompletion also returns an empty string.
    EXPECT_EQ(r88app::OptionDocs::fillCompletion("    # NEXT WORD CASES\n    # OPTION WORDS\n"), "");
}

TEST(ExitStatusTest, FromFinalState) {
    const struct {
        int state, retries, status;
    } cases[] = {{9, 0, 0}, {10, 0, 0}, {9, 2, 0}, {11, 3, 1}, {0, 3, 1}, {4, 3, 1},
                 {0, 0, 3}, {2, 0, 3},  {3, 0, 3}, {4, 1, 3},  {6, 0, 3}};
    // States 9 and 10 give 0 whatever the retries; the other listed states give 1 with three
    // retries and 3 with fewer, e.g. state 4 gives 3 with one retry and 1 with three.
    for (const auto& c : cases) EXPECT_EQ(r88app::ExitStatusFor(c.state, c.retries), c.status) << c.state;
}

TEST(LaunchCounterTest, CountsFromAbsentAndFromAValue) {
    devio::test::TempFolder temp;
    devio::platform::SettingsStore store(temp / "settings");
    // With no stored value the counter starts at 1; from a stored 41 it returns 42 and writes 42
    // back under NumRetries.
    EXPECT_EQ(r88app::LaunchCounter::Increment(store), 1u);
    store.create(r88app::kSettingsKeyPath)->writeDword("NumRetries", 41);
    EXPECT_EQ(r88app::LaunchCounter::Increment(store), 42u);
    EXPECT_EQ(store.open(r88app::kSettingsKeyPath)->readDword("NumRetries"), 42u);
    EXPECT_EQ(r88app::kSettingsKeyPath, "Software\\Brisvale\\R88VANTA Firmware Update v7");
}

class PacketTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so resources exists before images takes it; Prepare
    // and then SelectImage1 leave image 1 current at offset 0.
    explicit PacketTest(std::size_t size = 45120) : resources(testImage(size)), images(resources) {
        images.Prepare();
        images.SelectImage1();
    }
    std::vector<Byte> bytes(std::size_t from) const {
        // Always slices the 45120-byte test image, so it only matches fixtures of that size.
        auto all = testImage(45120);
        return std::vector<Byte>(all.begin() + from, all.begin() + from + 16);
    }
    FakeResources resources;
    r88app::FirmwareImages images;
};

TEST_F(PacketTest, CutsTheImageIntoSixteenBytePackets) {
    EXPECT_EQ(images.totalBytes(), 45120u);
    // 45120 / 16 = 2820 sixteen-byte packets.
    EXPECT_EQ(images.totalPackets(), 2820u);
    EXPECT_EQ(images.image(1)->packetCount, 2820u);
    EXPECT_EQ(images.NextPacket(1), bytes(0));
    images.currentImage()->offset = 48;
    EXPECT_EQ(images.NextPacket(4), bytes(48));
    EXPECT_EQ(images.NextPacket(2820), bytes(48));  // the offset picks the bytes
    // A packet number past packetCount gives an empty packet whatever the offset.
    EXPECT_TRUE(images.NextPacket(2821).empty());
    // The last full packet starts at 45104; at 45120 nothing is left and the result is empty.
    images.currentImage()->offset = 45120 - 16;
    EXPECT_EQ(images.NextPacket(2820), bytes(45120 - 16));
    images.currentImage()->offset = 45120;
    EXPECT_TRUE(images.NextPacket(2820).empty());
    // ResetTransfer rewinds the offset to 0 and sets the current image index back to 0.
    images.ResetTransfer();
    EXPECT_EQ(images.image(1)->offset, 0u);
    EXPECT_EQ(images.currentImageIndex(), 0);
}

TEST(FirmwareImagesTest, OddSizesAndMissingResource) {
    const struct {
        std::size_t size;
        std::uint32_t packets;
    } cases[] = {{0, 0}, {1, 1}, {16, 1}, {17, 2}, {45121, 2821}};
    for (const auto& c : cases) {
        FakeResources resources(testImage(c.size));
        r88app::FirmwareImages images(resources);
        images.Prepare();
        images.SelectImage1();
        EXPECT_EQ(images.totalPackets(), c.packets) << c.size;
        EXPECT_EQ(images.totalBytes(), c.size);
        ASSERT_TRUE(images.image(1));
        // A 1-byte image counts one packet, yet NextPacket(1) is empty because fewer than 16 bytes
        // remain.
        if (c.size < 16) {
            EXPECT_TRUE(images.NextPacket(1).empty());
        }
        if (c.size == 17) {
            images.currentImage()->offset = 16;
            EXPECT_TRUE(images.NextPacket(2).empty());  // a partial packet is never sent
        }
    }
    const std::uint8_t* data = nullptr;
    std::uint32_t size = 0;
    // Resources with no data make LoadFirmwareResource return false.
    EXPECT_FALSE(r88app::LoadFirmwareResource(FakeResources({}), data, size));
}

TEST(FirmwareVersionTextTest, Parse) {
    // Only minor and build are checked. Fields are read leniently: a non-number gives 0, trailing
    // letters are dropped, and the minor keeps 16 bits. Fewer than three dotted fields fail. With
    // major 127, build 9999 reads as 99 and 0912 as 12, while major 1 keeps 1234 and 12345.
    const struct {
        const char* text;
        bool ok;
        int minor, build;
    } cases[] = {{"127.1.7", true, 1, 7},    {"127.1.6", true, 1, 6},   {"127.0.9999", true, 0, 99},
                 {"127.1.0912", true, 1, 12}, {"1.2.1234", true, 2, 1234}, {"1.2.12345", true, 2, 12345},
                 {"1..", true, 0, 0},          {"1.x.7b", true, 0, 7},     {"1.70000.1", true, 70000 & 0xFFFF, 1},
                 {"127.1", false, 0, 0},       {"", false, 0, 0}};
    for (const auto& c : cases) {
        auto v = r88app::FirmwareVersionText::parse(c.text);
        ASSERT_EQ(v.has_value(), c.ok) << c.text;
        if (!v) continue;
        EXPECT_EQ(v->minor, c.minor) << c.text;
        EXPECT_EQ(v->build, c.build) << c.text;
    }
}

TEST(LocaleLanguageTest, ChoosesTable) {
    // The country part decides zh and pt, and a bare zh gets the zh_CN value. Encoding and @
    // suffixes are ignored, and empty, C, POSIX and unknown names fall back to 1033.
    const struct {
        const char* name;
        unsigned id;
    } cases[] = {{"", 1033},          {"C", 1033},         {"POSIX", 1033},     {"en_US.UTF-8", 1033},
                 {"de_DE.UTF-8", 1031}, {"de_AT", 1031},     {"fr_FR@euro", 1036}, {"zh_TW.UTF-8", 1028},
                 {"zh_CN.UTF-8", 2052}, {"zh", 2052},        {"pt_PT", 2070},      {"pt_BR", 1046},
                 {"es_ES", 3082},       {"nb_NO", 1044},     {"ja_JP.eucJP", 1041}, {"xx_YY", 1033}};
    for (const auto& c : cases) EXPECT_EQ(r88app::LocaleLanguage::fromPosixName(c.name), c.id) << c.name;
}

TEST(StringTableTest, SubstitutionAndLocales) {
    using r88app::StringTable;
    // The table holds 20 languages; 1033 returns the English texts checked below.
    EXPECT_EQ(StringTable::languages().size(), 20u);
    EXPECT_EQ(StringTable::load(1033, 1026), "Release Notes");
    EXPECT_EQ(StringTable::load(1033, 1025),
              "This application will apply a firmware update (v127.1.7) to your R88 VANTA Gaming Mouse");
    // Language 1031 returns the English wording for text 1034.
    EXPECT_EQ(StringTable::load(1031, 1034),
              "Please connect the R88 VANTA Gaming Mouse to your PC using a USB data cable and ensure the "
              "R88 VANTA Gaming Mouse is turned on.");
    for (unsigned lang : StringTable::languages()) {
        const std::string intro = StringTable::load(lang, 1025);
        // Text 1025 mentions critical in every language but 1033, text 1040 is identical in all of
        // them, and only 1033 may hold its own 1041.
        EXPECT_EQ(intro.find("critical") != std::string::npos, lang != 1033) << lang;
        EXPECT_EQ(StringTable::load(lang, 1040), StringTable::load(1033, 1040)) << lang;
        EXPECT_FALSE(StringTable::find(lang, 1041).has_value() && lang != 1033);
        // Every text from 1024 to 1041 loads non-empty in every language with no %% left in it.
        for (int id = 1024; id <= 1041; ++id) {
            const std::string text = StringTable::load(lang, id);
            EXPECT_FALSE(text.empty());
            EXPECT_EQ(text.find("%%"), std::string::npos) << id;
        }
    }
    EXPECT_EQ(StringTable::load(1046, 1027), "Enables profiles four and five.");  // no table: English
    // An unknown text id gives an empty string.
    EXPECT_EQ(StringTable::load(1033, 999), "");
}

}  // namespace
}  // namespace r88test
