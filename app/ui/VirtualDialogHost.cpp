/*
 * Implements the dialog host, controls and event sink in memory. Timers sit in a table keyed by id
 * and fire only inside advance, which moves a millisecond clock. Posted messages wait in a queue
 * guarded by queueLock_ until pump or pumpOne runs them. Control state lives in a map filled from
 * the template at construction and updated by the control calls. Once endDialog or postQuitMessage
 * is called, pumping, timers and presses stop.
 */
#include "app/ui/VirtualDialogHost.h"

#include <algorithm>

#include "app/DialogTemplate.h"
#include "app/ui/CDialogEx.h"

namespace r88app {

VirtualDialogHost::VirtualDialogHost() {
    controls_[kDialogItself] = ControlState{};
    for (const ControlLayout& layout : kDialogControls) {
        // Listed controls start shown or hidden as the template says; any other id starts visible
        // by ControlState's default once something sets it.
        controls_[layout.id].visible = layout.initiallyVisible;
    }
}

bool VirtualDialogHost::start(CDialogEx& dialog) {
    dialog_ = &dialog;
    dialog.AttachHost(this, this);
    const bool result = dialog.OnInitDialog();
    // Messages posted during OnInitDialog are handled here whether or not auto-pump is on.
    pump();
    return result;
}

bool VirtualDialogHost::takeMessage(Message& out) {
    std::lock_guard<std::mutex> guard(queueLock_);
    if (queue_.empty()) return false;
    out = queue_.front();
    queue_.pop_front();
    return true;
}

bool VirtualDialogHost::pumpOne() {
    Message message{};
    if (dialog_ == nullptr || finished() || !takeMessage(message)) return false;
    // OnMessage runs outside queueLock_, so it may post more messages without deadlock.
    dialog_->OnMessage(message.message, message.wParam, message.lParam);
    return true;
}

std::size_t VirtualDialogHost::pump() {
    std::size_t handled = 0;
    Message message{};
    while (dialog_ != nullptr && !finished() && takeMessage(message)) {
        // Messages posted while one is handled are taken in the same pump, after those already
        // queued.
        dialog_->OnMessage(message.message, message.wParam, message.lParam);
        ++handled;
    }
    return handled;
}

bool VirtualDialogHost::nextDueTimer(std::uint64_t limit, std::uintptr_t& id) const {
    bool found = false;
    const Timer* best = nullptr;
    for (const auto& [timerId, timer] : timers_) {
        // The limit is inclusive: a timer due exactly at limit fires.
        if (timer.due > limit) continue;
        if (!found || timer.due < best->due || (timer.due == best->due && timer.order < best->order)) {
            best = &timer;
            id = timerId;
            found = true;
        }
    }
    return found;
}

void VirtualDialogHost::advance(std::uint64_t ms) {
    // Example: a 100 ms timer set at 0 and advance(250) fire at 100 and 200. The clock then stops
    // at 250 with 50 ms left. Unlike a real loop, every missed tick fires.
    const std::uint64_t target = now_ + ms;
    if (autoPump_) pump();
    std::uintptr_t id = 0;
    while (dialog_ != nullptr && !finished() && nextDueTimer(target, id)) {
        Timer& timer = timers_.at(id);
        now_ = timer.due;
        // A window timer repeats until it is killed.
        timer.due += std::max<unsigned>(timer.period, 1);
        timer.order = ++timerOrder_;
        dialog_->OnTimer(id);
        if (autoPump_) pump();
    }
    // The clock reaches target even when the dialog finished first.
    now_ = target;
}

bool VirtualDialogHost::pressButton(int controlId) {
    // An id with no entry counts as hidden and cannot be pressed.
    if (dialog_ == nullptr || finished() || !visible(controlId)) return false;
    dialog_->OnCommand(controlId);
    if (autoPump_) pump();
    return true;
}

void VirtualDialogHost::pressEnter() {
    if (dialog_ == nullptr || finished()) return;
    dialog_->OnOK();
    if (autoPump_) pump();
}

void VirtualDialogHost::pressEscape() {
    if (dialog_ == nullptr || finished()) return;
    dialog_->OnCancel();
    if (autoPump_) pump();
}

void VirtualDialogHost::pressCloseBox() {
    if (dialog_ == nullptr || finished()) return;
    dialog_->OnClose();
    if (autoPump_) pump();
}

const VirtualDialogHost::ControlState& VirtualDialogHost::control(int controlId) const {
    // Unknown ids read as a default state with empty text, through a reference that stays valid.
    static const ControlState missing{};
    auto it = controls_.find(controlId);
    return it == controls_.end() ? missing : it->second;
}

std::string VirtualDialogHost::text(int controlId) const { return control(controlId).text; }

bool VirtualDialogHost::visible(int controlId) const {
    auto it = controls_.find(controlId);
    // Unlike control(), an unknown id is not visible here.
    return it != controls_.end() && it->second.visible;
}

bool VirtualDialogHost::bold(int controlId) const { return control(controlId).bold; }

const std::vector<int>& VirtualDialogHost::progressHistory(int controlId) const {
    static const std::vector<int> none;
    auto it = progressHistory_.find(controlId);
    return it == progressHistory_.end() ? none : it->second;
}

unsigned VirtualDialogHost::timerPeriod(std::uintptr_t id) const {
    auto it = timers_.find(id);
    return it == timers_.end() ? 0 : it->second.period;
}

std::uint64_t VirtualDialogHost::timerRemaining(std::uintptr_t id) const {
    auto it = timers_.find(id);
    return it == timers_.end() ? 0 : it->second.due - now_;
}

void VirtualDialogHost::setTimer(std::uintptr_t id, unsigned periodMs) {
    // The period is stored as given, so timerPeriod reports 0 for a 0 period, but the first firing
    // is at least 1 ms away.
    timers_[id] = Timer{periodMs, now_ + std::max<unsigned>(periodMs, 1), ++timerOrder_};
}

void VirtualDialogHost::killTimer(std::uintptr_t id) { timers_.erase(id); }

void VirtualDialogHost::postMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    std::lock_guard<std::mutex> guard(queueLock_);
    queue_.push_back(Message{message, wParam, lParam});
}

void VirtualDialogHost::setControlText(int controlId, const std::string& text) {
    controls_[controlId].text = text;
}

void VirtualDialogHost::showControl(int controlId, bool visible) { controls_[controlId].visible = visible; }

void VirtualDialogHost::setControlBold(int controlId) { controls_[controlId].bold = true; }

void VirtualDialogHost::setProgressRange(int controlId, int low, int high) {
    ControlState& state = controls_[controlId];
    state.rangeLow = low;
    state.rangeHigh = high;
    // The position is kept in the new range; when high is below low both bounds become low, so
    // range (10, 5) moves pos 0 to 10.
    state.pos = std::clamp(state.pos, low, std::max(low, high));
}

void VirtualDialogHost::setProgressStep(int controlId, int step) { controls_[controlId].step = step; }

void VirtualDialogHost::setProgressPos(int controlId, int pos) {
    // A progress bar keeps its position inside its range.
    ControlState& state = controls_[controlId];
    state.pos = std::clamp(pos, state.rangeLow, std::max(state.rangeLow, state.rangeHigh));
    // The history keeps the requested value, not the clamped one: with range 0 to 100, setting 150
    // leaves pos at 100 and records 150.
    progressHistory_[controlId].push_back(pos);
}

void VirtualDialogHost::addListLine(int controlId, const std::string& line) {
    controls_[controlId].lines.push_back(line);
}

void VirtualDialogHost::setListHorizontalExtent(int controlId, int pixels) {
    controls_[controlId].horizontalExtent = pixels;
}

void VirtualDialogHost::endDialog(int result) {
    // finished() turns true, so pumping, timers and presses stop.
    ended_ = true;
    endResult_ = result;
}

void VirtualDialogHost::postQuitMessage(int exitCode) {
    // This also makes finished() true, though ended() stays as it was.
    quitPosted_ = true;
    quitCode_ = exitCode;
}

}  // namespace r88app
