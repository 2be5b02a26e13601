// What the console shows for the dialog's typed events, on a terminal (bar
// redrawn in place) and on a pipe (a line per 10 %).

#include <gtest/gtest.h>

#include <sstream>

#include "app/CR88VANTA_DFUDlg.h"
#include "app/DialogTemplate.h"
#include "app/JsonLine.h"
#include "app/LoadDialogString.h"
#include "app/ui/console/ConsoleView.h"

namespace r88test {
namespace {

using r88app::ConsoleView;
using r88app::DialogProgress;
using r88app::DialogStateChanged;
using r88app::DialogStatus;
using r88app::DialogTransferStarted;

// A status text of the string table's.
DialogStatus status(const std::string& text) { return DialogStatus{r88app::IDS_UPDATING, text}; }

TEST(ConsoleView, BarIsRedrawnInPlaceAndEndedBeforeTheNextLine) {
    std::ostringstream out;
    ConsoleView view(out, ConsoleView::Progress::Bar, false);
    view.onDialogEvent(DialogTransferStarted{1});
    view.onDialogEvent(DialogProgress{0, 200});
    EXPECT_EQ(out.str(), "");
    view.onDialogEvent(DialogProgress{1, 200});  // still 0 %: no empty bar
    view.onDialogEvent(DialogProgress{100, 200});
    view.onDialogEvent(DialogProgress{101, 200});  // same percentage: not drawn again
    view.onDialogEvent(DialogProgress{200, 200});
    view.onDialogEvent(status("Done"));
    EXPECT_EQ(out.str(), "\r[####################--------------------]  50 %"
                         "\r[########################################] 100 %\n"
                         "Done\n");
}

TEST(ConsoleView, StatusLinesOnlyWhenTheTextChanges) {
    std::ostringstream out;
    ConsoleView view(out, ConsoleView::Progress::Lines, true);
    r88app::DialogTexts texts;
    texts.closeCaption = "Close";
    view.onDialogEvent(texts);
    out.str("");  // the fixed texts are another test's
    view.onDialogEvent(status("Please connect"));
    view.onDialogEvent(status("Please connect"));
    view.onDialogEvent(DialogStateChanged{r88app::UpToDate, ""});
    view.onDialogEvent(status("Caf\xc3\xa9"));
    view.settled();  // the prompt follows the texts of the same event
    view.settled();
    view.onDialogEvent(DialogStateChanged{r88app::WaitingForDevice, ""});
    view.onDialogEvent(DialogStateChanged{r88app::Succeeded, ""});
    view.onDialogEvent(DialogStateChanged{r88app::WaitingForDevice, ""});
    view.settled();  // offered and withdrawn again: nothing to press
    EXPECT_EQ(out.str(), "Please connect\nCaf\xc3\xa9\nPress Enter to Close.\n");
}

TEST(ConsoleView, FixedTextsComeOnceWithTheNotesAsAList) {
    std::ostringstream out;
    ConsoleView view(out, ConsoleView::Progress::Lines, true);
    view.onDialogEvent(r88app::DialogTexts{"Title", "Intro", "Warning", "Notes", {"one", "two"}, "Start", "Close"});
    EXPECT_EQ(out.str(), "Title\nIntro\nWarning\nNotes:\n  * one\n  * two\n");
}

// The offer names both versions and the loss of the onboard profiles, then
// asks; the restart after the transfer gets a line of its own.
TEST(ConsoleView, OfferAsksWithVersionsAndTheProfileWarning) {
    std::ostringstream out;
    ConsoleView view(out, ConsoleView::Progress::Lines, true);
    r88app::DialogTexts texts;
    for (int id : r88app::kReleaseNoteStrings) {
        texts.releaseNotes.push_back(r88app::LoadDialogString(id));
    }
    view.onDialogEvent(texts);
    out.str("");
    view.onDialogEvent(DialogStateChanged{r88app::WaitingForDevice, ""});
    view.onDialogEvent(status("Click Start"));
    view.onDialogEvent(DialogStateChanged{r88app::ReadyToUpdate, "127.1.6"});
    view.onDialogEvent(DialogStateChanged{r88app::ReadyToUpdate, "127.1.6"});  // no news: nothing again
    view.settled();
    EXPECT_EQ(out.str(), "Click Start\n"
                         "Firmware on the mouse: 127.1.6; in this update: 127.1.7\n" +
                             r88app::LoadDialogString(r88app::IDS_RELEASE_NOTE_2) + "\n" +
                             r88app::LoadDialogString(r88app::IDS_RELEASE_NOTE_3) +
                             "\nStart the update? [y/N] ");
    out.str("");
    view.onDialogEvent(DialogStateChanged{r88app::TransferComplete, "127.1.6"});
    view.onDialogEvent(r88app::DialogRestartPhase{r88app::DialogRestartPhase::WithNewFirmware});
    EXPECT_EQ(out.str(), "Restarting the mouse with its new firmware...\n");
}

TEST(ConsoleView, JsonModeWritesObjectsOnly) {
    std::ostringstream out;
    ConsoleView view(out, ConsoleView::Progress::Json, false);
    view.onDialogEvent(r88app::DialogTexts{"Title", "", "", "", {"note"}, "", ""});
    view.onDialogEvent(DialogStateChanged{r88app::ReadyToUpdate, "127.1.6"});
    view.onDialogEvent(status("Say \"hi\"\n"));
    view.onDialogEvent(r88app::DialogRestartPhase{r88app::DialogRestartPhase::IntoBootloader});
    view.onDialogEvent(DialogTransferStarted{1});
    view.onDialogEvent(DialogProgress{0, 200});
    view.onDialogEvent(DialogProgress{1, 200});  // still 0 %: nothing new
    view.onDialogEvent(DialogProgress{200, 200});
    view.onDialogEvent(DialogTransferStarted{2});
    view.settled();
    EXPECT_EQ(out.str(),
              "{\"event\":\"state\",\"state\":2,\"name\":\"update-offered\"}\n"
              "{\"event\":\"versions\",\"mouse\":\"127.1.6\",\"package\":\"127.1.7\"}\n"
              "{\"event\":\"status\",\"text\":\"Say \\\"hi\\\"\\n\"}\n"
              "{\"event\":\"progress\",\"percent\":0}\n"
              "{\"event\":\"progress\",\"percent\":100}\n"
              "{\"event\":\"transfer-restarted\"}\n");
}

// The updater's own line beneath a failure: a line on a terminal, an object for scripts.
TEST(ConsoleView, AdviceIsALineOrAnObject) {
    for (const auto mode : {ConsoleView::Progress::Lines, ConsoleView::Progress::Json}) {
        std::ostringstream out;
        ConsoleView view(out, mode, false);
        view.onDialogEvent(r88app::DialogAdvice{"Run it again."});
        EXPECT_EQ(out.str(), mode == ConsoleView::Progress::Json
                                 ? "{\"event\":\"advice\",\"text\":\"Run it again.\"}\n"
                                 : "Run it again.\n");
    }
}

// The mouse's version text reaches the terminal: it must not be able to steer it.
TEST(ConsoleView, DeviceTextCannotSteerTheTerminal) {
    std::ostringstream out;
    ConsoleView view(out, ConsoleView::Progress::Lines, false);
    view.onDialogEvent(DialogStateChanged{r88app::ReadyToUpdate, "127.1.\x1b[2J\xff"});
    EXPECT_EQ(out.str(), "Firmware on the mouse: 127.1.?[2J?; in this update: 127.1.7\n");
}

TEST(JsonLine, QuotesWhatCouldBreakTheLine) {
    using r88app::JsonLine;
    EXPECT_EQ(JsonLine::quote("plain"), "\"plain\"");
    EXPECT_EQ(JsonLine::quote("a\"b\\c\n\t\x01"), "\"a\\\"b\\\\c\\n\\u0009\\u0001\"");
    EXPECT_EQ(JsonLine::quote("Caf\xc3\xa9"), "\"Caf\\u00e9\"");
    EXPECT_EQ(JsonLine::quote("\xf0\x9f\x96\xb1"), "\"\\ud83d\\uddb1\"");  // outside the BMP: a surrogate pair
    // A device's bytes that are no UTF-8 become replacement characters, not lone surrogates.
    EXPECT_EQ(JsonLine::quote("\xff\xfe"), "\"\\ufffd\\ufffd\"");
    EXPECT_EQ(JsonLine().add("a", 1).add("b", true).add("c", "x").str(), "{\"a\":1,\"b\":true,\"c\":\"x\"}\n");
}

TEST(ConsoleView, PipedPercentagesSkipNothingBackwards) {
    std::ostringstream out;
    ConsoleView view(out, ConsoleView::Progress::Lines, false);
    view.onDialogEvent(DialogTransferStarted{1});
    for (std::size_t done : {0, 99, 100, 350, 360, 999}) view.onDialogEvent(DialogProgress{done, 1000});
    view.onDialogEvent(DialogTransferStarted{2});  // a retry starts from 0
    for (std::size_t done : {0, 500, 1000}) view.onDialogEvent(DialogProgress{done, 1000});
    EXPECT_EQ(out.str(),
              "Progress: 10 %\nProgress: 30 %\nProgress: 90 %\n"
              "The transfer starts again from the beginning.\nProgress: 100 %\n");
}

}  // namespace
}  // namespace r88test
