// Preloaded into bench_slow_files (LD_PRELOAD): every read of a file under
// $CHORUS_SLOW_DIR takes $CHORUS_READ_DELAY seconds, and every read under
// $CHORUS_STUCK_DIR an hour, as on a stalled network mount. The engine sees
// a real slow file through the same read() it always uses.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <unistd.h>

namespace {
bool under(int fd, const char *dir)
{
    if (!dir || !*dir)
        return false;
    char link[64];
    char target[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    if (n <= 0)
        return false;
    target[n] = 0;
    return std::strncmp(target, dir, std::strlen(dir)) == 0;
}

void pause(double seconds)
{
    timespec left{time_t(seconds), long((seconds - double(time_t(seconds))) * 1e9)};
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}
} // namespace

extern "C" ssize_t read(int fd, void *buffer, size_t count)
{
    using Read = ssize_t (*)(int, void *, size_t);
    static const Read real = reinterpret_cast<Read>(::dlsym(RTLD_NEXT, "read"));
    const int saved = errno;
    if (under(fd, std::getenv("CHORUS_STUCK_DIR")))
        pause(3600);
    else if (under(fd, std::getenv("CHORUS_SLOW_DIR"))) {
        const char *delay = std::getenv("CHORUS_READ_DELAY");
        pause(delay ? std::atof(delay) : 1.0);
    }
    errno = saved;
    return real(fd, buffer, count);
}
