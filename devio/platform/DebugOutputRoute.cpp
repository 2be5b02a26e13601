/*
 * Sends each non-empty line to the journal sink, and also to the standard-error sink once echoing
 * is on; a sink that is empty is skipped.
 */
#include "devio/platform/DebugOutputRoute.h"

#include <utility>

namespace devio::platform {

DebugOutputRoute::DebugOutputRoute(Sink journal, Sink standardError)
    : journal_(std::move(journal)), standardError_(std::move(standardError)) {}

void DebugOutputRoute::write(std::string_view line) const {
    if (line.empty()) return;
    if (journal_) journal_(line);
    if (toStandardError() && standardError_) standardError_(line);
}

}  // namespace devio::platform
