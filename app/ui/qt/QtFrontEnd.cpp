#include "app/ui/qt/QtFrontEnd.h"

#include <QApplication>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/CR88VANTA_DFUDlg.h"
#include "app/DialogTemplate.h"
#include "app/ExitStatus.h"
#include "app/ui/DialogThread.h"
#include "app/ui/SilentMouse.h"
#include "app/ui/StopRequests.h"
#include "app/ui/console/StopSignals.h"
#include "app/ui/qt/QtDialogHost.h"
#include "devio/platform/DebuggerOutput.h"

namespace r88app {

namespace {

using namespace std::chrono_literals;

// How long a stopped dialog may take to let go of a device before the
// program leaves without it.
constexpr auto kLetGo = 700ms;
// How often a deferred stop looks whether the transfer has its outcome.
constexpr int kDeferredCheckMs = 100;
// How often the window looks whether the dialog is held by a silent mouse.
constexpr int kSilentCheckMs = 200;

// Qt's own messages (a missing XDG_RUNTIME_DIR under sudo, a font it did not
// find) go to the trace: a person's terminal shows the dialog's texts. What
// ends or endangers the run is said on standard error too.
void routeQtMessage(QtMsgType type, const QMessageLogContext& /*context*/, const QString& message) {
    const QByteArray text = message.toUtf8();
    devio::platform::DebuggerOutput::write("Qt: " + std::string(text.constData(), static_cast<std::size_t>(text.size())));
    if (type == QtCriticalMsg || type == QtFatalMsg) std::fprintf(stderr, "r88vanta-update: %s\n", text.constData());
}

// Installed before the application object, whose start already speaks.
struct QtMessageRoute {
    QtMessageRoute() { qInstallMessageHandler(routeQtMessage); }
};

}  // namespace

struct QtFrontEnd::Impl {
    Impl(int& argc, char** argv, Settings s)
        : application(argc, argv), settings(s), autoPilot(s.autoPilot), host(s.timeScale), silentMouse(s.timeScale) {}

    // Dialog thread.
    void steer(CR88VANTA_DFUDlg& dialog) {
        switch (autoPilot.decide(dialog.state(), dialog.lastOutcome())) {
            case AutoPilot::Action::PressStart:
                if (dialog.IsDlgItemVisible(IDC_START)) dialog.OnCommand(IDC_START);
                break;
            case AutoPilot::Action::Close:
                if (dialog.IsDlgItemVisible(IDC_CLOSE)) dialog.OnCommand(IDC_CLOSE);
                break;
            case AutoPilot::Action::Leave:
                dialog.OnCancel();
                break;
            case AutoPilot::Action::None:
                break;
        }
    }

    // The rest runs on the window's thread.
    void giveUpUnlessDone(CR88VANTA_DFUDlg& dialog) {
        const int state = dialog.state();
        if (host.finished() || AutoPilot::isOutcome(state)) return;
        if (!AutoPilot::givesUpIn(state)) {
            // The mouse is restarting with its new firmware: the dialog's
            // restart watchdog bounds the wait for its outcome.
            giveUpTimer.start(kDeferredCheckMs);
            return;
        }
        const double seconds = std::chrono::duration<double>(*settings.autoPilot.giveUpAfter).count();
        std::fprintf(stderr, "r88vanta-update: %s\n", StopRequests::giveUpLine(seconds, state).c_str());
        end(dialog);
    }

    void stopSignalled(CR88VANTA_DFUDlg& dialog) {
        unsigned char number = 0;
        if (::read(settings.stopFd, &number, 1) != 1) return;
        if (host.finished()) return;
        const StopRequests::Taken taken = stops.take(StopSignals::kind(number), StopSignals::name(number), dialog.state());
        if (!taken.line.empty()) std::fprintf(stderr, "r88vanta-update: %s\n", taken.line.c_str());
        switch (taken.action) {
            case AutoPilot::StopAction::Ignore:
                return;
            case AutoPilot::StopAction::Defer:
                host.noteStopDeferred();
                stopSignal = number;
                deferredCheck.start(kDeferredCheckMs);
                return;
            case AutoPilot::StopAction::Force:
            case AutoPilot::StopAction::Stop:
                break;
        }
        stopSignal = number;
        stopNow(dialog);
    }

    void checkDeferred(CR88VANTA_DFUDlg& dialog) {
        if (host.finished() || AutoPilot::defersStop(dialog.state())) return;
        stopNow(dialog);
    }

    void stopNow(CR88VANTA_DFUDlg& dialog) {
        const int state = dialog.state();
        std::fprintf(stderr, "r88vanta-update: stopped by %s in state %d%s\n", StopSignals::name(stopSignal), state,
                     AutoPilot::isOutcome(state) ? "" : ", before an outcome");
        end(dialog);
    }

    void end(CR88VANTA_DFUDlg& dialog) {
        gaveUp = true;
        deferredCheck.stop();
        dialog.AbandonExchanges();
        thread->stop();
        host.abandon();
    }

    QtMessageRoute messageRoute;
    QApplication application;
    Settings settings;
    AutoPilot autoPilot;
    QtDialogHost host;
    std::unique_ptr<DialogThread> thread;
    QTimer giveUpTimer;
    QTimer deferredCheck;
    QTimer silentCheck;
    SilentMouse silentMouse;
    bool readsEnded = false;  // the reads of a silent updated mouse were ended
    std::unique_ptr<QSocketNotifier> stopNotifier;
    bool gaveUp = false;
    StopRequests stops;
    int stopSignal = 0;
};

QtFrontEnd::QtFrontEnd(int& argc, char** argv, Settings settings)
    : impl_(std::make_unique<Impl>(argc, argv, settings)) {}

QtFrontEnd::~QtFrontEnd() = default;

bool QtFrontEnd::gaveUp() const { return impl_->gaveUp; }

bool QtFrontEnd::runModal(CR88VANTA_DFUDlg& dialog) {
    Impl& impl = *impl_;
    QApplication::setWindowIcon(impl.host.windowIcon());
    QGuiApplication::setDesktopFileName(QStringLiteral(R88_APP_ID));
    QtDialogHost& host = impl.host;
    impl.thread = std::make_unique<DialogThread>(
        DialogThread::View{host, host, host}, [&host](DialogThread::Task task) { QMetaObject::invokeMethod(&host, std::move(task), Qt::QueuedConnection); },
        impl.settings.timeScale);
    DialogThread& thread = *impl.thread;
    host.forwardInputTo([&thread](QtDialogHost::Input input) { thread.forward(std::move(input)); });
    // Also looks once right after initialisation: the device may already be there.
    thread.setAfterEvent([&impl, &dialog] { impl.steer(dialog); });
    // A dialog that failed to start, or whose loop ended, closes the window.
    thread.setOnFinished([&host] {
        QMetaObject::invokeMethod(&host, [&host] { if (!host.finished()) host.abandon(); }, Qt::QueuedConnection);
    });

    if (impl.settings.autoPilot.giveUpAfter) {
        impl.giveUpTimer.setSingleShot(true);
        QObject::connect(&impl.giveUpTimer, &QTimer::timeout, &host, [&impl, &dialog] { impl.giveUpUnlessDone(dialog); });
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(*impl.settings.autoPilot.giveUpAfter);
        impl.giveUpTimer.start(static_cast<int>(ms.count()));
    }
    if (impl.settings.stopFd >= 0) {
        impl.stopNotifier = std::make_unique<QSocketNotifier>(impl.settings.stopFd, QSocketNotifier::Read);
        QObject::connect(impl.stopNotifier.get(), &QSocketNotifier::activated, &host,
                         [&impl, &dialog] { impl.stopSignalled(dialog); });
    }
    QObject::connect(&impl.deferredCheck, &QTimer::timeout, &host, [&impl, &dialog] { impl.checkDeferred(dialog); });
    // The dialog's thread is held while a silent mouse is read: the window says so.
    QObject::connect(&impl.silentCheck, &QTimer::timeout, &host, [&impl, &dialog] {
        const auto now = std::chrono::steady_clock::now();
        if (impl.silentMouse.sayNow(dialog.readingMouseSince(), now)) {
            impl.host.setNote(QString::fromUtf8(SilentMouse::kLine));
        }
        // The restart watchdog ends the run once the reads let the dialog go.
        if (!impl.readsEnded && impl.silentMouse.outlastsRestart(dialog.imageInSince(), dialog.readingMouseSince(), now)) {
            impl.readsEnded = true;
            dialog.AbandonExchanges();
        }
    });
    impl.silentCheck.start(kSilentCheckMs);

    dialog.SetEventSink(&thread);
    thread.start(dialog);
    host.exec();
    impl.giveUpTimer.stop();
    impl.deferredCheck.stop();
    impl.silentCheck.stop();
    impl.stopNotifier.reset();

    // The window is gone; the dialog's thread follows unless a device holds it.
    thread.stop();
    if (thread.waitFinished(kLetGo)) {
        dialog.SetEventSink(nullptr);
    } else {
        std::fprintf(stderr, "r88vanta-update: the dialog is still held (by a device or a settings lock), "
                             "leaving without it\n");
        StopSignals::leaveNow(kExitNoOutcome);
    }
    return thread.initialised();
}

bool QtFrontEnd::displayAvailable() {
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        // The window system's own complaint would be a screenful; the caller says it in one line.
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0) ::dup2(null, STDERR_FILENO);
        int argc = 1;
        char name[] = "r88vanta-update";
        char* argv[] = {name, nullptr};
        QGuiApplication probe(argc, argv);
        ::_exit(QGuiApplication::platformName().isEmpty() ? 1 : 0);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace r88app
