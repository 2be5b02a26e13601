#pragma once
// A thread that owns one DbusConnection, polls it and dispatches its signals,
// and runs other threads' work on it: sd-bus objects must stay on one thread,
// while GATT calls come from any caller.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "devio/platform/linux/DbusConnection.h"
#include "devio/platform/linux/EventFd.h"

namespace devio {

class DbusThread {
public:
    using Opener = std::function<std::unique_ptr<DbusConnection>(std::string& error)>;
    using Task = std::function<void(DbusConnection&)>;

    // Opens the connection on the new thread; connected() tells the outcome.
    explicit DbusThread(Opener opener);
    ~DbusThread();
    DbusThread(const DbusThread&) = delete;
    DbusThread& operator=(const DbusThread&) = delete;

    bool connected() const;
    std::string error() const;

    // Runs task on the thread and waits for it (at once when called there).
    // False when the thread is not running.
    bool run(const Task& task);

private:
    struct Request {
        const Task* task = nullptr;
        bool done = false;
        bool ran = false;
    };
    void loop(const Opener& opener);
    void run_pending();

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool started_ = false;
    bool running_ = false;
    bool stopping_ = false;
    std::string error_;
    std::deque<Request*> requests_;
    EventFd wake_;
    std::unique_ptr<DbusConnection> connection_;  // used on the thread only
    std::thread thread_;
};

}  // namespace devio
