// Stand-in for a companion program, built once per process name. It records
// each start in "<marker dir>/<own file name>.started" (pid, user id and
// what its standard input, output and error are),
// waits on its shutdown event if it has one, and exits when the event is set
// unless R88_FAKE_MODE=stubborn (which also ignores SIGTERM). It never lives
// longer than R88_FAKE_LIFETIME_MS (default 60 s), so a failed test leaves
// nothing behind for long.

#include "app/platform/PosixNamedEvents.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <semaphore.h>
#include <string>
#include <thread>
#include <unistd.h>

#ifndef FAKE_EVENT
#define FAKE_EVENT ""
#endif

namespace {

std::string env(const char* name, const char* fallback = "") {
    const char* value = std::getenv(name);
    return value != nullptr ? value : fallback;
}


void recordStart(const char* argv0) {
    const std::string dir = env("R88_FAKE_MARKER_DIR");
    if (dir.empty()) return;
    std::string self(argv0);
    self = self.substr(self.rfind('/') + 1);
    std::string line = std::to_string(::getpid()) + " " + std::to_string(::getuid());
    for (int stream = 0; stream < 3; ++stream) {
        char target[256] = "closed";
        const std::string link = "/proc/self/fd/" + std::to_string(stream);
        const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
        if (length >= 0) target[length] = '\0';
        line += std::string(" ") + target;
    }
    line += "\n";
    const int fd = ::open((dir + "/" + self + ".started").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) return;
    [[maybe_unused]] const ssize_t n = ::write(fd, line.data(), line.size());
    ::close(fd);
}

}  // namespace

int main(int, char** argv) {
    const bool stubborn = env("R88_FAKE_MODE") == "stubborn";
    if (stubborn) ::signal(SIGTERM, SIG_IGN);
    const auto lifetime = std::chrono::milliseconds(std::stol(env("R88_FAKE_LIFETIME_MS", "60000")));
    const std::string event = FAKE_EVENT;
    sem_t* semaphore = SEM_FAILED;
    std::string semName;
    if (!event.empty()) {
        // Events are per user: named for the user the fake runs as.
        semName = *r88app::platform::PosixNamedEvents::semaphoreName(::getuid(), env("R88_FAKE_SCOPE") + event);
        semaphore = ::sem_open(semName.c_str(), O_CREAT, 0600, 0);
        if (semaphore == SEM_FAILED) return 2;
    }
    recordStart(argv[0]);
    if (semaphore == SEM_FAILED) {
        std::this_thread::sleep_for(lifetime);
        return 0;
    }
    timespec deadline {};
    ::clock_gettime(CLOCK_REALTIME, &deadline);
    const auto total = deadline.tv_nsec + std::chrono::nanoseconds(lifetime).count();
    deadline.tv_sec += static_cast<time_t>(total / 1000000000);
    deadline.tv_nsec = static_cast<long>(total % 1000000000);
    for (;;) {
        if (::sem_timedwait(semaphore, &deadline) == 0) {
            if (!stubborn) return 0;
            continue;  // ignores the request
        }
        if (errno != EINTR) return 0;  // lifetime over
    }
}
