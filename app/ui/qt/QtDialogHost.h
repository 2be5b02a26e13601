#pragma once
// The update dialog as a Qt window: controls built from template 102 (dialog
// units converted with the font's metrics), one QTimer per timer id, posted
// messages as queued invocations (safe from library threads), Enter, Esc and
// the close box routed to the dialog's handlers.

#include <QDialog>
#include <QIcon>

#include <cstdint>
#include <functional>
#include <map>

#include <QString>

#include "app/IDialogEvents.h"
#include "app/ui/IDialogControls.h"
#include "app/ui/IDialogHost.h"
#include "app/ui/StatusNote.h"
#include "app/ui/DialogUnits.h"

class QListWidget;
class QProgressBar;
class QTimer;

namespace r88app {

class CDialogEx;

class QtDialogHost : public QDialog, public IDialogHost, public IDialogControls, public IDialogEvents {
public:
    // timeScale > 1 runs every timer that many times faster (simulated runs).
    explicit QtDialogHost(double timeScale = 1.0, QWidget* parent = nullptr);
    ~QtDialogHost() override;

    // Attaches the dialog and runs its initialisation; the window is not shown yet.
    bool start(CDialogEx& dialog);
    // Called after every event the dialog handled (buttons, keys, timers, messages).
    void setAfterEvent(std::function<void()> afterEvent) { afterEvent_ = std::move(afterEvent); }
    // The dialog runs on a thread of its own: input is handed to forward
    // (which carries it to that thread) instead of being run here, and this
    // window only shows what it is told. Before the window is shown.
    using Input = std::function<void(CDialogEx&)>;
    void forwardInputTo(std::function<void(Input)> forward) { forward_ = std::move(forward); }
    // Ends the window without asking the dialog (an unattended run gives up).
    void abandon();
    // A line of the window's own under the status text: a restarted
    // transfer, the mouse restarting, a deferred stop. A new status text
    // takes it away.
    void setNote(const QString& note);
    // A stop waits for the outcome: the window says so, and from now on no
    // longer notes the mouse's restart.
    void noteStopDeferred();
    QString note() const { return QString::fromStdString(note_.note()); }

    bool finished() const { return ended_ || quitPosted_; }
    bool controlVisible(int controlId) const;
    QWidget* control(int controlId) const;
    const DialogUnits& units() const { return units_; }
    bool timerRunning(std::uintptr_t id) const;

    // IDialogHost
    void setTimer(std::uintptr_t id, unsigned periodMs) override;
    void killTimer(std::uintptr_t id) override;
    void postMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;
    void endDialog(int result) override;
    void postQuitMessage(int exitCode) override;

    // IDialogControls
    void setControlText(int controlId, const std::string& text) override;
    void showControl(int controlId, bool visible) override;
    void setControlBold(int controlId) override;
    void setProgressRange(int controlId, int low, int high) override;
    void setProgressStep(int controlId, int step) override;
    void setProgressPos(int controlId, int pos) override;
    void addListLine(int controlId, const std::string& line) override;
    void setListHorizontalExtent(int controlId, int pixels) override;

    // IDialogEvents, on the window's thread: the notes.
    void onDialogEvent(const DialogEvent& event) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void accept() override;
    void reject() override;

private:
    static DialogUnits unitsFor(const QFont& font);
    void buildControls();
    QWidget* makeControl(const ControlLayout& layout);
    void deliver(unsigned message, std::uintptr_t wParam, std::intptr_t lParam);
    void input(const Input& action);
    bool hasDialog() const { return dialog_ != nullptr || forward_ != nullptr; }
    void showStatus();
    void afterEvent();
    void finish(int result);
    void applyListExtent(QListWidget* list);

    const double timeScale_;
    const DialogUnits units_;
    const QIcon icon_;
    CDialogEx* dialog_ = nullptr;
    std::function<void()> afterEvent_;
    std::function<void(Input)> forward_;
    std::string status_;  // the dialog's status text
    StatusNote note_;
    std::map<int, QWidget*> controls_;
    std::map<int, bool> shown_;
    std::map<std::uintptr_t, QTimer*> timers_;
    int listExtent_ = 0;
    bool ended_ = false;
    bool quitPosted_ = false;
    bool closing_ = false;
};

}  // namespace r88app
