#include "platform/Exhaustion.h"

#include <QByteArray>
#include <QSemaphore>
#include <QThreadPool>

#include <cstdlib>
#include <exception>
#include <memory>
#include <new>
#include <system_error>

#ifdef Q_OS_UNIX
#include <unistd.h>
#else
#include <cstdio>
#endif

namespace platform {

namespace {

// Made when the program starts: no allocation is left to make when it is said.
QByteArray g_message;
std::terminate_handler g_previous = nullptr;

[[noreturn]] void sayAndEnd()
{
#ifdef Q_OS_UNIX
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, g_message.constData(), size_t(g_message.size()));
#else
    std::fwrite(g_message.constData(), 1, size_t(g_message.size()), stderr);
    std::fflush(stderr);
#endif
    std::_Exit(1);
}

void onNoMemory() { sayAndEnd(); }

bool exhausted(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::bad_alloc &) {
        return true;
    } catch (const std::system_error &e) {
        // A thread the system cannot give a stack to.
        return e.code() == std::errc::resource_unavailable_try_again || e.code() == std::errc::not_enough_memory;
    } catch (...) {
        return false;
    }
}

void onTerminate()
{
    if (const std::exception_ptr error = std::current_exception(); error && exhausted(error))
        sayAndEnd();
    // Anything else is a fault of the program: as the system would end it.
    if (g_previous)
        g_previous();
    std::abort();
}

} // namespace

void endExhausted() { sayAndEnd(); }

void startToolkitThreads()
{
    QThreadPool *pool = QThreadPool::globalInstance();
    // Drawing and converting need little stack; these threads stay for good.
    pool->setStackSize(1024 * 1024);
    pool->setExpiryTimeout(-1);
    // Each task holds its thread until all have started, so that every
    // thread the pool may use exists, idle, before the first real task. A
    // system that gives fewer is not waited on for long.
    struct Gate {
        QSemaphore started, go;
    };
    const auto gate = std::make_shared<Gate>();
    const int count = pool->maxThreadCount();
    for (int i = 0; i < count; ++i) {
        pool->start([gate] {
            gate->started.release();
            gate->go.acquire();
        });
    }
    gate->started.tryAcquire(count, 2000);
    gate->go.release(count);
}

void endOnExhaustion(const QString &message)
{
    g_message = message.toLocal8Bit();
    if (!g_message.endsWith('\n'))
        g_message += '\n';
    std::set_new_handler(onNoMemory);
    g_previous = std::set_terminate(onTerminate);
}

} // namespace platform
