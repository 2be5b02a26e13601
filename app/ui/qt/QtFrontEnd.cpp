#include "app/ui/qt/QtFrontEnd.h"

#include <QApplication>
#include <QTimer>

#include <chrono>
#include <cstdio>

#include "app/CR88VANTA_DFUDlg.h"
#include "app/DialogTemplate.h"
#include "app/ui/qt/QtDialogHost.h"

namespace r88app {

struct QtFrontEnd::Impl {
    Impl(int& argc, char** argv, Settings s)
        : application(argc, argv), settings(s), autoPilot(s.autoPilot), host(s.timeScale) {}

    void steer(CR88VANTA_DFUDlg& dialog) {
        switch (autoPilot.decide(dialog.state())) {
            case AutoPilot::Action::PressStart:
                if (host.controlVisible(IDC_START)) dialog.OnCommand(IDC_START);
                break;
            case AutoPilot::Action::Close:
                if (host.controlVisible(IDC_CLOSE)) dialog.OnCommand(IDC_CLOSE);
                break;
            case AutoPilot::Action::None:
                break;
        }
    }

    void giveUpUnlessDone(CR88VANTA_DFUDlg& dialog) {
        if (host.finished() || AutoPilot::isOutcome(dialog.state())) return;
        const double seconds = std::chrono::duration<double>(*settings.autoPilot.giveUpAfter).count();
        std::fprintf(stderr, "r88vanta-update: no outcome within %g s (--wait); giving up in state %d\n", seconds,
                     dialog.state());
        gaveUp = true;
        host.abandon();
    }

    QApplication application;
    Settings settings;
    AutoPilot autoPilot;
    QtDialogHost host;
    QTimer giveUpTimer;
    bool gaveUp = false;
};

QtFrontEnd::QtFrontEnd(int& argc, char** argv, Settings settings)
    : impl_(std::make_unique<Impl>(argc, argv, settings)) {}

QtFrontEnd::~QtFrontEnd() = default;

bool QtFrontEnd::gaveUp() const { return impl_->gaveUp; }

bool QtFrontEnd::runModal(CR88VANTA_DFUDlg& dialog) {
    Impl& impl = *impl_;
    QApplication::setWindowIcon(impl.host.windowIcon());
    impl.host.setAfterEvent([&impl, &dialog] { impl.steer(dialog); });
    if (!impl.host.start(dialog)) return false;
    if (impl.host.finished()) return true;

    if (impl.settings.autoPilot.giveUpAfter) {
        impl.giveUpTimer.setSingleShot(true);
        QObject::connect(&impl.giveUpTimer, &QTimer::timeout, &impl.host,
                         [&impl, &dialog] { impl.giveUpUnlessDone(dialog); });
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(*impl.settings.autoPilot.giveUpAfter);
        impl.giveUpTimer.start(static_cast<int>(ms.count()));
    }
    // The device may already be there: let the auto-pilot look once the window shows.
    QTimer::singleShot(0, &impl.host, [&impl, &dialog] {
        if (!impl.host.finished()) impl.steer(dialog);
    });
    impl.host.exec();
    impl.giveUpTimer.stop();
    impl.host.setAfterEvent(nullptr);
    return true;
}

}  // namespace r88app
