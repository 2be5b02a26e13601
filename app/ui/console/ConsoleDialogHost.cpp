#include "app/ui/console/ConsoleDialogHost.h"

#include <algorithm>

#include "app/DialogTemplate.h"
#include "app/ui/CDialogEx.h"

namespace r88app {

ConsoleDialogHost::ConsoleDialogHost(ConsoleMessageLoop& loop, ConsoleView& view) : loop_(loop), view_(view) {
    for (const ControlLayout& layout : kDialogControls) visible_[layout.id] = layout.initiallyVisible;
}

bool ConsoleDialogHost::start(CDialogEx& dialog) {
    dialog_ = &dialog;
    dialog.AttachHost(this);
    return dialog.OnInitDialog();
}

void ConsoleDialogHost::dispatch(const ConsoleMessageLoop::Event& event) {
    if (dialog_ == nullptr || finished()) return;
    using Kind = ConsoleMessageLoop::Event::Kind;
    if (event.kind == Kind::Message) {
        dialog_->OnMessage(event.message.message, event.message.wParam, event.message.lParam);
    } else if (event.kind == Kind::Timer) {
        dialog_->OnTimer(event.timerId);
    }
}

bool ConsoleDialogHost::visible(int controlId) const {
    auto it = visible_.find(controlId);
    return it != visible_.end() && it->second;
}

void ConsoleDialogHost::setTimer(std::uintptr_t id, unsigned periodMs) { loop_.setTimer(id, periodMs); }

void ConsoleDialogHost::killTimer(std::uintptr_t id) { loop_.killTimer(id); }

void ConsoleDialogHost::postMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    loop_.post(ConsoleMessageLoop::Message{message, wParam, lParam});
}

void ConsoleDialogHost::setControlText(int controlId, const std::wstring& text) { view_.textChanged(controlId, text); }

void ConsoleDialogHost::showControl(int controlId, bool visible) {
    const bool was = this->visible(controlId);
    visible_[controlId] = visible;
    if (was != visible) view_.visibilityChanged(controlId, visible);
}

void ConsoleDialogHost::setControlBold(int /*controlId*/) {}

void ConsoleDialogHost::setProgressRange(int controlId, int low, int high) {
    Progress& bar = progress_[controlId];
    bar.low = low;
    bar.high = high;
    bar.pos = std::clamp(bar.pos, low, std::max(low, high));
    view_.progressRangeSet(low, high);
}

void ConsoleDialogHost::setProgressStep(int /*controlId*/, int /*step*/) {}

void ConsoleDialogHost::setProgressPos(int controlId, int pos) {
    Progress& bar = progress_[controlId];
    bar.pos = std::clamp(pos, bar.low, std::max(bar.low, bar.high));
    view_.progressMoved(bar.pos);
}

int ConsoleDialogHost::progressPos(int controlId) { return progress_[controlId].pos; }

void ConsoleDialogHost::addListLine(int /*controlId*/, const std::wstring& line) { view_.listLineAdded(line); }

void ConsoleDialogHost::setListHorizontalExtent(int /*controlId*/, int /*pixels*/) {}

void ConsoleDialogHost::endDialog(int /*result*/) { ended_ = true; }

void ConsoleDialogHost::postQuitMessage(int /*exitCode*/) { quitPosted_ = true; }

}  // namespace r88app
