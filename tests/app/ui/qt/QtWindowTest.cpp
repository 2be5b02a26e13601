// The Qt window driven through a whole update over fake library objects
// (offscreen platform), with screenshots of the states a user sees; its
// layout, font, frame, icon and release-notes list against template 102.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QPaintEvent>
#include <QWindow>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <functional>
#include <mutex>
#include <thread>

#include "app/AppTrace.h"
#include "app/CommandLine.h"
#include "app/DialogTemplate.h"
#include "app/StringTable.h"
#include "tests/support/FakeUpdateRig.h"
#include "app/ui/qt/QtArtwork.h"
#include "app/ui/qt/QtDialogHost.h"
#include "app/ui/DialogThread.h"
#include "tests/support/Latch.h"

namespace r88test {
namespace {

using namespace std::chrono_literals;
using r88app::QtDialogHost;

QApplication& application() {
    static int argc = 1;
    static char name[] = "test_app_qt_window";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Runs the event loop until done() holds; false after the (generous) limit.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

QString text(int id) { return QString::fromStdString(r88app::StringTable::load(1033, id)); }

void screenshot(QWidget& window, const QString& name) {
    QDir().mkpath(R88_SCREENSHOT_DIR);
    const QString path = QString(R88_SCREENSHOT_DIR) + "/" + name;
    EXPECT_TRUE(window.grab().save(path)) << path.toStdString();
}

void press(QWidget& window, int key) {
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(&window, &down);
}

void click(QWidget& widget, const QPoint& at) {
    const QPointF global = widget.mapToGlobal(QPointF(at));
    QMouseEvent down(QEvent::MouseButtonPress, QPointF(at), global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&widget, &down);
    QMouseEvent up(QEvent::MouseButtonRelease, QPointF(at), global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&widget, &up);
}

// Base units measured from a font as the dialog manager does: the average
// width of the 52 letters, and the font's height.
QSize baseUnitsOf(const QFont& font) {
    const QFontMetrics metrics(font);
    const int letters =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return QSize(r88app::DialogUnits::averageWidthFromLetters(letters), metrics.height());
}

// The list as painted against the same list painted with no current line: a
// difference is a band the user reads as a selection.
bool looksUnselected(QListWidget& list) {
    const QImage shown = list.viewport()->grab().toImage();
    const QModelIndex current = list.currentIndex();
    list.selectionModel()->clearCurrentIndex();
    const QImage plain = list.viewport()->grab().toImage();
    list.selectionModel()->setCurrentIndex(current, QItemSelectionModel::NoUpdate);
    return shown == plain;
}

class QtWindow : public ::testing::Test {
protected:
    void SetUp() override {
        application();
        r88app::g_force = false;
        ASSERT_TRUE(OpenAppLogFile(rig.temp / "trace.log"));
    }

    template <class W>
    W* control(int id) {
        return qobject_cast<W*>(host.control(id));
    }

    FakeUpdateRig rig;
    // Made after the application object, which widgets need first.
    std::unique_ptr<QtDialogHost> window = (application(), std::make_unique<QtDialogHost>());
    QtDialogHost& host = *window;
};

TEST_F(QtWindow, WalksThroughAnUpdate) {
    rig.wireUpdate(false);
    r88app::CR88VANTA_DFUDlg dialog(rig.services());
    ASSERT_TRUE(host.start(dialog));
    host.show();
    ASSERT_TRUE(waitFor([&] { return host.isVisible(); }));

    // State 0: the fixed texts, the bold status line, the release notes, no buttons.
    EXPECT_EQ(dialog.state(), r88app::WaitingForDevice);
    EXPECT_EQ(host.windowTitle(), text(r88app::IDS_TITLE));
    EXPECT_TRUE(host.windowTitle().contains("R88 VANTA Gaming Mouse") && host.windowTitle().contains("127.1.7"));
    EXPECT_EQ(control<QLabel>(r88app::IDC_INTRO)->text(), text(r88app::IDS_INTRO));
    EXPECT_EQ(control<QLabel>(r88app::IDC_STATUS)->text(), text(r88app::IDS_CONNECT_DEVICE));
    EXPECT_EQ(control<QLabel>(r88app::IDC_STATUS)->font().weight(), QFont::Bold);
    EXPECT_NE(control<QLabel>(r88app::IDC_INTRO)->font().weight(), QFont::Bold);
    QListWidget* notes = control<QListWidget>(r88app::IDC_RELEASE_NOTES);
    ASSERT_EQ(notes->count(), 3);
    EXPECT_EQ(notes->item(0)->text(), "* " + text(r88app::IDS_RELEASE_NOTE_1));
    EXPECT_GE(notes->item(2)->sizeHint().width(), r88app::kReleaseNotesHorizontalExtent);
    for (int id : {r88app::IDC_START, r88app::IDC_CLOSE, r88app::IDC_PROGRESS}) {
        EXPECT_FALSE(host.control(id)->isVisible()) << id;
    }
    screenshot(host, "state-0.png");

    // State 2: the mouse with older firmware arrives; Start is offered.
    rig.manager->arrive(rig.current);
    ASSERT_TRUE(waitFor([&] { return dialog.state() == r88app::ReadyToUpdate; }));
    EXPECT_TRUE(host.control(r88app::IDC_START)->isVisible());
    EXPECT_EQ(control<QPushButton>(r88app::IDC_START)->text(), text(r88app::IDS_START));
    EXPECT_EQ(control<QLabel>(r88app::IDC_STATUS)->text(), text(r88app::IDS_CLICK_START));
    screenshot(host, "state-2.png");

    // State 4: Start clicked; the bootloader goes silent after packet 1200.
    constexpr unsigned kStall = 1200;
    rig.dfu->statusFor = [](unsigned n) { return n < kStall ? 1 : 0; };
    control<QPushButton>(r88app::IDC_START)->click();
    QProgressBar* progress = control<QProgressBar>(r88app::IDC_PROGRESS);
    ASSERT_TRUE(waitFor([&] { return progress->value() == static_cast<int>(kStall * 16); }));
    EXPECT_EQ(dialog.state(), r88app::Transferring);
    EXPECT_EQ(progress->maximum(), static_cast<int>(FakeUpdateRig::kImageSize));
    EXPECT_TRUE(progress->isVisible());
    EXPECT_FALSE(host.control(r88app::IDC_START)->isVisible());
    EXPECT_EQ(control<QLabel>(r88app::IDC_STATUS)->text(), text(r88app::IDS_UPDATING));
    EXPECT_TRUE(host.timerRunning(r88app::kPacketWatchdogTimer));
    // Esc, Enter and the close box cannot end the window mid-transfer.
    press(host, Qt::Key_Escape);
    press(host, Qt::Key_Return);
    host.close();
    EXPECT_TRUE(host.isVisible());
    EXPECT_FALSE(host.finished());
    screenshot(host, "state-4.png");

    // State 9: the bootloader carries on, verifies, restarts; the mouse returns updated.
    rig.dfu->statusFor = [](unsigned n) { return n == FakeUpdateRig::kPackets ? 2 : 1; };
    rig.dfu->report(kStall, 1);
    ASSERT_TRUE(waitFor([&] { return dialog.state() == r88app::Succeeded; }));
    EXPECT_EQ(control<QLabel>(r88app::IDC_STATUS)->text(), text(r88app::IDS_SUCCEEDED));
    EXPECT_TRUE(host.control(r88app::IDC_CLOSE)->isVisible());
    EXPECT_FALSE(progress->isVisible());
    EXPECT_EQ(progress->value(), static_cast<int>(FakeUpdateRig::kImageSize));
    screenshot(host, "state-9.png");

    // Enter now closes: the companion software is started again and the window goes.
    press(host, Qt::Key_Enter);
    EXPECT_TRUE(host.finished());
    EXPECT_FALSE(host.isVisible());
    EXPECT_EQ(rig.companion.calls.back(), "RestartCompanionSoftware");
}

TEST_F(QtWindow, ControlsSitWhereTheTemplatePutsThem) {
    // Units from the font the texts are shown in, not from the window's own arithmetic.
    const QSize base = baseUnitsOf(host.control(r88app::IDC_INTRO)->font());
    const auto px = [&](int x) { return x * base.width() / 4.0; };
    const auto py = [&](int y) { return y * base.height() / 8.0; };
    EXPECT_NEAR(host.width(), px(r88app::kDialogWidth), 1.0);
    EXPECT_NEAR(host.height(), py(r88app::kDialogHeight), 1.0);
    for (const r88app::ControlLayout& layout : r88app::kDialogControls) {
        const QRect g = host.control(layout.id)->geometry();
        EXPECT_NEAR(g.x(), px(layout.x), 1.0) << layout.id;
        EXPECT_NEAR(g.y(), py(layout.y), 1.0) << layout.id;
        if (layout.kind == r88app::ControlKind::StaticIcon) {
            // A static icon takes the size of its picture.
            EXPECT_EQ(g.size(), QSize(r88app::kProductPictureWidth, r88app::kProductPictureHeight));
        } else {
            EXPECT_NEAR(g.x() + g.width(), px(layout.x + layout.width), 1.0) << layout.id;
            EXPECT_NEAR(g.y() + g.height(), py(layout.y + layout.height), 1.0) << layout.id;
        }
    }
    // Close and Start share one rectangle.
    EXPECT_EQ(host.control(r88app::IDC_START)->geometry(), host.control(r88app::IDC_CLOSE)->geometry());
    EXPECT_FALSE(host.windowIcon().isNull());
}

TEST_F(QtWindow, TextsUseThePlatformsDialogFontAtTheTemplatesSize) {
    r88app::CR88VANTA_DFUDlg dialog(rig.services());
    ASSERT_TRUE(host.start(dialog));
    const QString family = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    for (const r88app::ControlLayout& layout : r88app::kDialogControls) {
        if (layout.kind == r88app::ControlKind::StaticIcon || layout.kind == r88app::ControlKind::ProgressBar) continue;
        const QFont font = host.control(layout.id)->font();
        EXPECT_EQ(font.family(), family) << layout.id;
        EXPECT_EQ(font.pointSizeF(), r88app::kDialogFontPoints) << layout.id;
        EXPECT_EQ(font.weight() == QFont::Bold, layout.id == r88app::IDC_STATUS) << layout.id;
    }
}

TEST_F(QtWindow, AsksForTheDialogsFrameAndKeepsItsSize) {
    r88app::CR88VANTA_DFUDlg dialog(rig.services());
    ASSERT_TRUE(host.start(dialog));
    host.show();
    ASSERT_TRUE(waitFor([&] { return host.windowHandle() != nullptr && host.windowHandle()->isVisible(); }));
    // What the platform window is asked for: caption, system menu, close; no min or max box.
    const Qt::WindowFlags flags = host.windowHandle()->flags();
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Dialog);
    const struct {
        Qt::WindowType hint;
        bool wanted;
        const char* name;
    } hints[] = {
        {Qt::WindowTitleHint, true, "caption"},
        {Qt::WindowSystemMenuHint, true, "system menu"},
        {Qt::WindowCloseButtonHint, true, "close box"},
        {Qt::WindowMinimizeButtonHint, false, "minimise box"},
        {Qt::WindowMaximizeButtonHint, false, "maximise box"},
        {Qt::WindowContextHelpButtonHint, false, "help box"},
        {Qt::FramelessWindowHint, false, "no frame"},
    };
    for (const auto& h : hints) EXPECT_EQ(flags.testFlag(h.hint), h.wanted) << h.name;
    // Modal frame: the window manager gets one size as both minimum and maximum.
    EXPECT_EQ(host.windowHandle()->minimumSize(), host.size());
    EXPECT_EQ(host.windowHandle()->maximumSize(), host.size());
}

TEST_F(QtWindow, ReleaseNotesShowNoSelection) {
    rig.wireUpdate(false);
    r88app::CR88VANTA_DFUDlg dialog(rig.services());
    ASSERT_TRUE(host.start(dialog));
    host.show();
    host.activateWindow();
    ASSERT_TRUE(waitFor([&] { return host.isActiveWindow(); }));
    QListWidget* notes = control<QListWidget>(r88app::IDC_RELEASE_NOTES);
    ASSERT_EQ(notes->count(), 3);
    // The list is the first tab stop, so it has the focus and a current line from the start.
    EXPECT_TRUE(notes->hasFocus());
    const auto line = [&](int row) { return notes->visualItemRect(notes->item(row)).center(); };

    const struct {
        const char* what;
        std::function<void()> act;
        int caretRow;  // where the keyboard caret lands: the step reached the list
    } steps[] = {
        {"at start", [] {}, 0},
        {"after a click on line 2", [&] { click(*notes->viewport(), line(1)); }, 1},
        {"after a click on line 1", [&] { click(*notes->viewport(), line(0)); }, 0},
        {"after the down arrow", [&] { press(*notes, Qt::Key_Down); }, 1},
    };
    for (const auto& step : steps) {
        step.act();
        EXPECT_EQ(notes->currentRow(), step.caretRow) << step.what;
        EXPECT_TRUE(notes->selectionModel()->selectedIndexes().isEmpty()) << step.what;
        EXPECT_TRUE(looksUnselected(*notes)) << step.what;
    }
}

// A dialog that only records what reaches it.
class RecordingDialog : public r88app::CDialogEx {
public:
    RecordingDialog() : CDialogEx(102) {}
    bool OnMessage(unsigned message, std::uintptr_t wParam, std::intptr_t) override {
        std::lock_guard<std::mutex> guard(lock);
        messages.emplace_back(message, wParam);
        threads.push_back(std::this_thread::get_id());
        return true;
    }
    void OnTimer(std::uintptr_t id) override {
        ++ticks[id];
        if (ticks[id] == 3) KillTimer(id);
    }
    void arm(std::uintptr_t id, unsigned ms) { SetTimer(id, ms); }
    std::size_t received() {
        std::lock_guard<std::mutex> guard(lock);
        return messages.size();
    }
    std::mutex lock;
    std::vector<std::pair<unsigned, std::uintptr_t>> messages;
    std::vector<std::thread::id> threads;
    std::map<std::uintptr_t, int> ticks;
};

TEST_F(QtWindow, MessagesPostedFromOtherThreadsRunOnTheWindowsThreadInOrder) {
    RecordingDialog dialog;
    ASSERT_TRUE(host.start(dialog));
    std::vector<std::thread> posters;
    for (unsigned t = 0; t < 2; ++t) {
        posters.emplace_back([&, t] {
            for (unsigned i = 0; i < 50; ++i) host.postMessage(2000 + t, i, 0);
        });
    }
    for (std::thread& poster : posters) poster.join();
    ASSERT_TRUE(waitFor([&] { return dialog.received() == 100; }));
    std::map<unsigned, std::uintptr_t> next;
    for (std::size_t i = 0; i < dialog.messages.size(); ++i) {
        const auto [message, wParam] = dialog.messages[i];
        EXPECT_EQ(wParam, next[message]++) << "per-thread order kept";
        EXPECT_EQ(dialog.threads[i], std::this_thread::get_id());
    }
}

TEST_F(QtWindow, EachTimerIdRepeatsUntilKilled) {
    RecordingDialog dialog;
    ASSERT_TRUE(host.start(dialog));
    dialog.arm(0xDEADBEEF, 5);
    dialog.arm(0xABBABABE, 7);
    ASSERT_TRUE(waitFor([&] { return dialog.ticks[0xDEADBEEF] == 3 && dialog.ticks[0xABBABABE] == 3; }));
    EXPECT_FALSE(host.timerRunning(0xDEADBEEF));
    EXPECT_FALSE(host.timerRunning(0xABBABABE));
}

TEST_F(QtWindow, ArtworkHasTheSizesTheWindowUses) {
    const QPixmap picture = r88app::QtArtwork::productPicture();
    EXPECT_EQ(picture.size(), QSize(123, 90));
    const QIcon icon = r88app::QtArtwork::applicationIcon();
    for (int size : {16, 32, 48, 256}) EXPECT_EQ(icon.pixmap(size, size).size(), QSize(size, size)) << size;
    // The window hands its icon list to the window manager, 16 up to 256 pixels.
    host.show();
    ASSERT_TRUE(waitFor([&] { return host.windowHandle() != nullptr; }));
    const QList<QSize> sizes = host.windowHandle()->icon().availableSizes();
    for (int size : {16, 32, 48, 128, 256}) EXPECT_TRUE(sizes.contains(QSize(size, size))) << size;
    // Not blank: the picture has opaque pixels in its middle.
    EXPECT_EQ(picture.toImage().pixelColor(61, 44).alpha(), 255);
    QDir().mkpath(R88_SCREENSHOT_DIR);
    EXPECT_TRUE(picture.save(QString(R88_SCREENSHOT_DIR) + "/product-picture.png"));
    EXPECT_TRUE(r88app::QtArtwork::applicationPixmap(256).save(QString(R88_SCREENSHOT_DIR) + "/icon-256.png"));
}


// ---- the dialog on its own thread ----

// A firmware-information feature that answers only when the test lets it,
// as a silent mouse holds the dialog for half a minute.
class HeldFirmwareInfo : public FakeFirmwareInfo {
public:
    using FakeFirmwareInfo::FakeFirmwareInfo;
    bool GetFwFormattedVersion(std::string* formatted) override {
        held.wait();
        return FakeFirmwareInfo::GetFwFormattedVersion(formatted);
    }
    Latch held;
};

// Counts the paints the window receives.
class PaintCounter : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
    int paints = 0;
};

class ThreadedWindow : public QtWindow {
protected:
    r88app::CR88VANTA_DFUDlg& startThreaded(double timeScale = 1.0) {
        ownDialog = std::make_unique<r88app::CR88VANTA_DFUDlg>(rig.services());
        thread = std::make_unique<r88app::DialogThread>(
            r88app::DialogThread::View{host, host, host},
            [this](r88app::DialogThread::Task task) {
                QMetaObject::invokeMethod(&host, std::move(task), Qt::QueuedConnection);
            },
            timeScale);
        host.forwardInputTo([this](QtDialogHost::Input input) { thread->forward(std::move(input)); });
        ownDialog->SetEventSink(thread.get());
        thread->start(*ownDialog);
        host.show();
        return *ownDialog;
    }
    // Runs on the dialog's thread, after what is queued there.
    void onDialogThread(std::function<void()> work) {
        thread->forward([work = std::move(work)](r88app::CDialogEx&) { work(); });
    }
    void TearDown() override {
        if (thread) {
            thread->stop();
            EXPECT_TRUE(thread->waitFinished(20s));
        }
    }
    // The thread goes first: it uses the dialog.
    std::unique_ptr<r88app::CR88VANTA_DFUDlg> ownDialog;
    std::unique_ptr<r88app::DialogThread> thread;
};

TEST_F(ThreadedWindow, KeepsAnsweringWhileTheDialogWaitsOnASilentMouse) {
    auto info = std::make_shared<HeldFirmwareInfo>("127.1.6");
    auto mouse = std::make_shared<FakeDevice>(devio::kTargetApplicationPid);
    mouse->add(rig.control);
    mouse->add(info);
    mouse->add(std::make_shared<FakeProfiles>());
    rig.devio.known = {mouse};
    PaintCounter painted;
    host.installEventFilter(&painted);
    auto& dialog = startThreaded();
    ASSERT_TRUE(waitFor([&] { return info->held.entered() && host.windowTitle() == text(r88app::IDS_TITLE); }));

    // The dialog's thread is held; the window's is not: its timers fire, it
    // repaints, and a close request is taken (for the dialog to decide on).
    bool ticked = false;
    QTimer::singleShot(10, &host, [&] { ticked = true; });
    const int paintsBefore = painted.paints;
    host.update();
    ASSERT_TRUE(waitFor([&] { return ticked && painted.paints > paintsBefore; }));
    host.close();
    EXPECT_TRUE(host.isVisible()) << "the dialog decides, once it is free";

    // Let go: the version check offers the update, then the queued close
    // request is handled by the dialog's rules (state 2 may close).
    info->held.open();
    ASSERT_TRUE(waitFor([&] { return host.finished(); }));
    EXPECT_EQ(dialog.state(), r88app::ReadyToUpdate);
    EXPECT_EQ(rig.companion.calls.back(), "RestartCompanionSoftware");
}

TEST_F(ThreadedWindow, CloseIsRefusedDuringTheTransfer) {
    rig.wireUpdate(true);
    constexpr unsigned kStall = 100;
    rig.dfu->statusFor = [](unsigned n) { return n < kStall ? 1 : 0; };
    auto& dialog = startThreaded();
    ASSERT_TRUE(waitFor([&] { return host.control(r88app::IDC_START)->isVisible(); }));
    control<QPushButton>(r88app::IDC_START)->click();
    ASSERT_TRUE(waitFor([&] { return control<QProgressBar>(r88app::IDC_PROGRESS)->value() == int(kStall * 16); }));
    press(host, Qt::Key_Escape);
    host.close();
    // Both requests have reached the dialog once a later piece of work has.
    bool handled = false;
    onDialogThread([&] { handled = true; });
    ASSERT_TRUE(waitFor([&] { return handled; }));
    QApplication::processEvents();
    EXPECT_FALSE(host.finished());
    EXPECT_TRUE(host.isVisible());
    EXPECT_EQ(dialog.state(), r88app::Transferring);
}

// ---- the states a user sees, against recorded layouts ----

// What a person sees of the window: every visible control with its place
// and text (the progress bar with the text it draws), one line each.
std::vector<std::string> layoutOf(QtDialogHost& window) {
    std::vector<std::string> lines;
    lines.push_back("window " + std::to_string(window.width()) + "x" + std::to_string(window.height()) + " " +
                    window.windowTitle().toStdString());
    for (const r88app::ControlLayout& layout : r88app::kDialogControls) {
        QWidget* widget = window.control(layout.id);
        if (!widget->isVisible()) continue;
        QString shown;
        if (auto* label = qobject_cast<QLabel*>(widget)) shown = label->text();
        if (auto* button = qobject_cast<QPushButton*>(widget)) shown = button->text();
        if (auto* bar = qobject_cast<QProgressBar*>(widget)) shown = bar->text();
        if (auto* list = qobject_cast<QListWidget*>(widget)) shown = QString::number(list->count()) + " lines";
        shown.replace('\n', "\\n");
        const QRect g = widget->geometry();
        std::ostringstream line;
        line << layout.id << " " << g.x() << " " << g.y() << " " << g.width() << " " << g.height() << " "
             << shown.toStdString();
        lines.push_back(line.str());
    }
    return lines;
}

// Loosely equal: the same controls and texts, each edge within a few pixels
// (fonts differ a little between machines).
void expectLayoutLike(const std::vector<std::string>& seen, const std::vector<std::string>& recorded,
                      const std::string& name) {
    ASSERT_EQ(seen.size(), recorded.size()) << name;
    EXPECT_EQ(seen.front(), recorded.front()) << name;
    for (std::size_t i = 1; i < seen.size(); ++i) {
        std::istringstream a(seen[i]);
        std::istringstream b(recorded[i]);
        int va[5];
        int vb[5];
        for (int k = 0; k < 5; ++k) a >> va[k], b >> vb[k];
        std::string ta;
        std::string tb;
        std::getline(a, ta);
        std::getline(b, tb);
        EXPECT_EQ(va[0], vb[0]) << name << ": control";
        for (int k = 1; k < 5; ++k) EXPECT_NEAR(va[k], vb[k], 4) << name << ": control " << va[0];
        EXPECT_EQ(ta, tb) << name << ": control " << va[0];
    }
}

// Compares the state with its recorded layout; with R88_RECORD_SCREENSHOTS
// set, records it instead (run under a real X server for the pictures).
void checkState(QtDialogHost& window, const std::string& name) {
    const std::string base = std::string(R88_SCREENSHOT_REFERENCE_DIR) + "/" + name;
    const std::vector<std::string> seen = layoutOf(window);
    screenshot(window, QString::fromStdString(name + ".png"));
    if (std::getenv("R88_RECORD_SCREENSHOTS") != nullptr) {
        std::ofstream out(base + ".layout");
        for (const std::string& line : seen) out << line << "\n";
        EXPECT_TRUE(window.grab().save(QString::fromStdString(base + ".png")));
        return;
    }
    std::ifstream in(base + ".layout");
    ASSERT_TRUE(in) << base << ".layout";
    std::vector<std::string> recorded;
    for (std::string line; std::getline(in, line);) recorded.push_back(line);
    expectLayoutLike(seen, recorded, name);
}

TEST_F(ThreadedWindow, StatesLookAsRecorded) {
    rig.wireUpdate(true);
    auto& dfu = *rig.dfu;
    // Attempt 1 stops answering at packet 1200, attempt 2 at packet 600.
    dfu.statusFor = [&dfu](unsigned n) { return n < (dfu.startPackets.size() == 1 ? 1200u : 600u) ? 1 : 0; };
    // Timers 20 times faster: the retry delay is 100 ms.
    startThreaded(20.0);
    QProgressBar* bar = control<QProgressBar>(r88app::IDC_PROGRESS);
    QLabel* status = control<QLabel>(r88app::IDC_STATUS);
    const auto stalledAt = [&](unsigned packets) {
        return waitFor([&] { return bar->value() == int(packets * 16) && bar->isVisible(); });
    };
    const auto holdWatchdog = [&] {
        bool done = false;
        onDialogThread([&] {
            thread->killTimer(r88app::kPacketWatchdogTimer);
            done = true;
        });
        return waitFor([&] { return done; });
    };

    ASSERT_TRUE(waitFor([&] { return host.control(r88app::IDC_START)->isVisible(); }));
    checkState(host, "offered");

    control<QPushButton>(r88app::IDC_START)->click();
    ASSERT_TRUE(stalledAt(1200));
    ASSERT_TRUE(holdWatchdog());
    EXPECT_EQ(bar->text(), "42 %");
    EXPECT_EQ(status->text(), text(r88app::IDS_UPDATING));
    checkState(host, "transferring");

    // An error status: the image is sent again, and the window says why the bar went back.
    onDialogThread([&dfu] { dfu.report(1200, 7); });
    ASSERT_TRUE(waitFor([&] { return dfu.startPackets.size() == 2; }));
    ASSERT_TRUE(stalledAt(600));
    ASSERT_TRUE(holdWatchdog());
    EXPECT_EQ(status->text(), text(r88app::IDS_UPDATING) + "\nRetrying the update (attempt 2 of 3)...");
    checkState(host, "restarting");

    onDialogThread([&dfu] {
        dfu.statusFor = [](unsigned n) { return n == FakeUpdateRig::kPackets ? 2 : 1; };
        dfu.report(600, 1);
    });
    ASSERT_TRUE(waitFor([&] { return status->text() == text(r88app::IDS_SUCCEEDED); }));
    checkState(host, "success");
}

TEST_F(ThreadedWindow, FailureLooksAsRecorded) {
    rig.dfu->startAccepted = false;
    rig.dfu->restartAccepted = false;
    rig.devio.known = {rig.bootloader};
    auto& dialog = startThreaded(20.0);
    ASSERT_TRUE(waitFor([&] { return dialog.state() == r88app::Failed; }));
    // Keep the window for the picture: the countdown would close it.
    bool held = false;
    onDialogThread([&] {
        thread->killTimer(r88app::kCloseCountdownTimer);
        held = true;
    });
    // The failure text, and beneath it our line: nothing retries by itself.
    const QString shown = text(r88app::IDS_FAILED) + "\n" + QString(r88app::kAdviceAfterFailure);
    ASSERT_TRUE(waitFor([&] { return held && control<QLabel>(r88app::IDC_STATUS)->text() == shown; }));
    checkState(host, "failure");
}

}  // namespace
}  // namespace r88test
