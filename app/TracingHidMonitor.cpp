/*
 * Forwards every call to the wrapped monitor. When wait returns a removal, it calls onRemoval with
 * that path before handing the event back.
 */
#include "app/TracingHidMonitor.h"

#include <utility>

namespace r88app {

TracingHidMonitor::TracingHidMonitor(std::unique_ptr<devio::IHidMonitor> inner,
                                     std::function<void(const std::string&)> onRemoval)
    : inner_(std::move(inner)), onRemoval_(std::move(onRemoval)) {}

devio::HidMonitorEvent TracingHidMonitor::wait() {
    devio::HidMonitorEvent event = inner_->wait();
    if (event.kind == devio::HidMonitorEventKind::Removal && onRemoval_) onRemoval_(event.path);
    return event;
}

}  // namespace r88app
