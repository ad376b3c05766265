#include "audio/RefillQueue.h"

#include "audio/Stream.h"

#include <algorithm>

#if defined(_WIN32)
#include <windows.h>
#else
#include <cerrno>
#include <ctime>
#include <semaphore.h>
#endif

namespace audio {

#if defined(_WIN32)

struct WakeSignal::Impl {
    HANDLE semaphore = CreateSemaphoreW(nullptr, 0, 0x7fffffff, nullptr);
    ~Impl() { CloseHandle(semaphore); }
    void post(int n) { ReleaseSemaphore(semaphore, n, nullptr); }
    void wait(std::chrono::milliseconds t)
    {
        WaitForSingleObject(semaphore, t.count() < 0 ? INFINITE : DWORD(t.count()));
    }
};

#else

struct WakeSignal::Impl {
    sem_t semaphore;
    Impl() { sem_init(&semaphore, 0, 0); }
    ~Impl() { sem_destroy(&semaphore); }
    // sem_post is async-signal-safe: an atomic increment and, with a
    // waiter, a futex wake; it never waits.
    void post(int n)
    {
        while (n-- > 0)
            sem_post(&semaphore);
    }
    void wait(std::chrono::milliseconds t)
    {
        if (t.count() < 0) {
            while (sem_wait(&semaphore) != 0 && errno == EINTR) {
            }
            return;
        }
        // The monotonic clock: a change of the wall clock must not make a
        // worker oversleep.
        timespec due{};
        clock_gettime(CLOCK_MONOTONIC, &due);
        due.tv_sec += time_t(t.count() / 1000);
        due.tv_nsec += long(t.count() % 1000) * 1000000L;
        if (due.tv_nsec >= 1000000000L) {
            due.tv_sec += 1;
            due.tv_nsec -= 1000000000L;
        }
        while (sem_clockwait(&semaphore, CLOCK_MONOTONIC, &due) != 0 && errno == EINTR) {
        }
    }
};

#endif

WakeSignal::WakeSignal() : impl_(std::make_unique<Impl>()) {}

WakeSignal::~WakeSignal() = default;

void WakeSignal::post(int count)
{
    std::atomic_thread_fence(std::memory_order_seq_cst);
    const int asleep = sleepers_.load(std::memory_order_seq_cst);
    if (asleep > 0 && count > 0)
        impl_->post(std::min(asleep, count));
}

void WakeSignal::beginSleep()
{
    sleepers_.fetch_add(1, std::memory_order_seq_cst);
    std::atomic_thread_fence(std::memory_order_seq_cst);
}

void WakeSignal::wait(std::chrono::milliseconds timeout) { impl_->wait(timeout); }

void WakeSignal::endSleep() { sleepers_.fetch_sub(1, std::memory_order_seq_cst); }

bool RefillQueue::note(Stream &s, int64_t deadline)
{
    if (s.inCare.exchange(true, std::memory_order_seq_cst))
        return false;
    if (!notes_.push({&s, deadline})) {
        // Cannot happen with fewer streams than room; the next block asks again.
        s.inCare.store(false, std::memory_order_seq_cst);
        return false;
    }
    ++notedSinceWake_;
    earliestSinceWake_ = std::min(earliestSinceWake_, deadline);
    return true;
}

void RefillQueue::wakeForNotes()
{
    if (notedSinceWake_ == 0)
        return;
    signal_.post(notedSinceWake_);
    notedSinceWake_ = 0;
    earliestSinceWake_ = INT64_MAX;
}

void RefillQueue::wakeForNotes(int64_t now, int64_t lead)
{
    // Enough to keep both workers busy for a while: no point waiting longer.
    constexpr int kBatch = 32;
    if (notedSinceWake_ < kBatch && earliestSinceWake_ - now > lead)
        return;
    wakeForNotes();
}

} // namespace audio
