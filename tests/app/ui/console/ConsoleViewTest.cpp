// What the console shows for the dialog's control changes, on a terminal
// (bar redrawn in place) and on a pipe (a line per 10 %).

#include <gtest/gtest.h>

#include <sstream>

#include "app/CR88VANTA_DFUDlg.h"
#include "app/DialogTemplate.h"
#include "app/JsonLine.h"
#include "app/LoadDialogString.h"
#include "devio/platform/WideText.h"
#include "app/ui/console/ConsoleView.h"

namespace r88test {
namespace {

using r88app::ConsoleView;

TEST(ConsoleView, BarIsRedrawnInPlaceAndEndedBeforeTheNextLine) {
    std::ostringstream out;
    ConsoleView view(out, ConsoleView::Progress::Bar, false);
    view.progressRangeSet(0, 200);
    view.progressMoved(0);  // hidden: nothing drawn
    EXPECT_EQ(out.str(), "");
    view.visibilityChanged(r88app::IDC_PROGRESS, true);
    view.progressMoved(1);  // still 0 %: no empty bar
    view.progressMoved(100);
    view.progressMoved(101);  // same percentage: not drawn again
    view.progressMoved(200);
    view.textChanged(r88app::IDC_STATUS, L"Done");
    EXPECT_EQ(out.str(), "\r[####################--------------------]  50 %"
                         "\r[########################################] 100 %\n"
                         "Done\n");
}

TEST(ConsoleView, StatusLinesOnlyWhenTheTextChanges) {
    std::ostringstream out;
    ConsoleView view(out, ConsoleView::Progress::Lines, true);
    view.textChanged(r88app::IDC_CLOSE, L"Close");  // a caption: shown with its prompt only
    view.textChanged(r88app::IDC_STATUS, L"Please connect");
    view.textChanged(r88app::IDC_STATUS, L"Please connect");
    view.visibilityChanged(r88app::IDC_CLOSE, true);
    view.textChanged(r88app::IDC_STATUS, L"Caf\u00e9");
    view.settled();  // the prompt follows the texts of the same event
    view.settled();
    view.visibilityChanged(r88app::IDC_CLOSE, true);
    view.visibilityChanged(r88app::IDC_CLOSE, false);
    view.settled();  // shown and hidden again: nothing to press
    EXPECT_EQ(out.str(), "Please connect\nCaf\xc3\xa9\nPress Enter to Close.\n");
}

// The offer names both versions and the loss of the onboard profiles, then
// asks; the restart after the transfer gets a line of its own.
TEST(ConsoleView, OfferAsksWithVersionsAndTheProfileWarning) {
    std::ostringstream out;
    ConsoleView view(out, ConsoleView::Progress::Lines, true);
    view.dialogState(r88app::WaitingForDevice, "");
    view.textChanged(r88app::IDC_STATUS, L"Click Start");
    view.visibilityChanged(r88app::IDC_START, true);
    view.dialogState(r88app::ReadyToUpdate, "127.1.6");
    view.dialogState(r88app::ReadyToUpdate, "127.1.6");  // no news: nothing again
    view.settled();
    EXPECT_EQ(out.str(), "Click Start\n"
                         "Firmware on the mouse: 127.1.6; in this update: 127.1.7\n" +
                             devio::platform::WideText::toUtf8(r88app::LoadDialogString(r88app::IDS_RELEASE_NOTE_2)) + "\n" +
                             devio::platform::WideText::toUtf8(r88app::LoadDialogString(r88app::IDS_RELEASE_NOTE_3)) +
                             "\nStart the update? [y/N] ");
    out.str("");
    view.dialogState(r88app::TransferComplete, "127.1.6");
    EXPECT_EQ(out.str(), "Restarting the mouse with its new firmware...\n");
}

TEST(ConsoleView, JsonModeWritesObjectsOnly) {
    std::ostringstream out;
    ConsoleView view(out, ConsoleView::Progress::Json, false);
    view.textChanged(r88app::kDialogItself, L"Title");
    view.listLineAdded(L"* note");
    view.dialogState(r88app::ReadyToUpdate, "127.1.6");
    view.textChanged(r88app::IDC_STATUS, L"Say \"hi\"\n");
    view.visibilityChanged(r88app::IDC_PROGRESS, true);
    view.progressRangeSet(0, 200);
    view.progressMoved(0);
    view.progressMoved(1);  // still 0 %: nothing new
    view.progressMoved(200);
    view.progressRangeSet(0, 200);
    view.settled();
    EXPECT_EQ(out.str(),
              "{\"event\":\"state\",\"state\":2,\"name\":\"update-offered\"}\n"
              "{\"event\":\"versions\",\"mouse\":\"127.1.6\",\"package\":\"127.1.7\"}\n"
              "{\"event\":\"status\",\"text\":\"Say \\\"hi\\\"\\n\"}\n"
              "{\"event\":\"progress\",\"percent\":0}\n"
              "{\"event\":\"progress\",\"percent\":100}\n"
              "{\"event\":\"transfer-restarted\"}\n");
}

// The mouse's version text reaches the terminal: it must not be able to steer it.
TEST(ConsoleView, DeviceTextCannotSteerTheTerminal) {
    std::ostringstream out;
    ConsoleView view(out, ConsoleView::Progress::Lines, false);
    view.dialogState(r88app::ReadyToUpdate, "127.1.\x1b[2J\xff");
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
    view.progressRangeSet(0, 1000);
    for (int pos : {0, 99, 100, 350, 360, 999}) view.progressMoved(pos);
    view.progressRangeSet(0, 1000);  // a retry starts from 0
    for (int pos : {0, 500, 1000}) view.progressMoved(pos);
    EXPECT_EQ(out.str(),
              "Progress: 10 %\nProgress: 30 %\nProgress: 90 %\n"
              "The transfer starts again from the beginning.\nProgress: 100 %\n");
}

}  // namespace
}  // namespace r88test
