// What the console shows for the dialog's control changes, on a terminal
// (bar redrawn in place) and on a pipe (a line per 10 %).

#include <gtest/gtest.h>

#include <sstream>

#include "app/DialogTemplate.h"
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
    view.textChanged(r88app::IDC_START, L"Start");  // a caption: shown with its prompt only
    view.textChanged(r88app::IDC_STATUS, L"Please connect");
    view.textChanged(r88app::IDC_STATUS, L"Please connect");
    view.visibilityChanged(r88app::IDC_START, true);
    view.textChanged(r88app::IDC_STATUS, L"Caf\u00e9");
    view.settled();  // the prompt follows the texts of the same event
    view.settled();
    view.visibilityChanged(r88app::IDC_CLOSE, true);
    view.visibilityChanged(r88app::IDC_CLOSE, false);
    view.settled();  // shown and hidden again: nothing to press
    EXPECT_EQ(out.str(), "Please connect\nCaf\xc3\xa9\nPress Enter to Start.\n");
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
