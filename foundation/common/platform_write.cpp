#include "platform_write.h"

#include <cerrno>
#include <unistd.h>

bool writeAll(int fd, std::string_view bytes) {
    // errno is left as the failing write set it; a signal handler that calls
    // this saves its own.
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}
