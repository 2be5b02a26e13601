#pragma once
// Installs a run-loop queue as the process's for a scope, and puts back the
// one before it.

#include "devio/base/RunLoopQueueRegistry.h"

namespace devio::test {

class QueueInstall {
public:
    explicit QueueInstall(IRunLoopQueue* queue) : previous_(RunLoopQueueRegistry::install(queue)) {}
    ~QueueInstall() { RunLoopQueueRegistry::install(previous_); }
    QueueInstall(const QueueInstall&) = delete;
    QueueInstall& operator=(const QueueInstall&) = delete;

private:
    IRunLoopQueue* previous_;
};

}  // namespace devio::test
