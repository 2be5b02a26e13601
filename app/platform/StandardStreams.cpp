#include "app/platform/StandardStreams.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace r88app::platform {

bool StandardStreams::ensureOpen() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free descriptor is this one: those below it are open.
        const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened != fd) {
            if (opened >= 0) close(opened);
            return false;
        }
    }
    return true;
}

}  // namespace r88app::platform
