/*
 * Debug-only checks that abort the process when engine code runs on a thread in the wrong role.
 * Each thread keeps its own bitmask of the roles it acts in right now. OutputTurn and WorkerTurn
 * set their bit for their scope and put it back afterwards. ControlThread instead pins control to
 * the first thread that calls check(). checkRole and checkNotRole only test the calling thread's
 * mask.
 */
#include "audio/ThreadRole.h"

#ifndef NDEBUG

#include <cstdio>
#include <cstdlib>

namespace audio {

namespace {

// One bit per Role value, private to each thread, so a role set by one thread is never seen by
// another.
thread_local unsigned tRoles = 0;

const char *name(Role role)
{
    switch (role) {
    case Role::Control:
        return "the control thread";
    case Role::Output:
        return "the output thread";
    case Role::Worker:
        return "a decoder worker";
    }
    return "?";
}

[[noreturn]] void fail(const char *what, const char *where)
{
    std::fprintf(stderr, "audio engine: %s %s\n", what, where);
    std::abort();
}

} // namespace

void ControlThread::check() const
{
    if (tRoles & unsigned(Role::Worker))
        fail("control method called on", name(Role::Worker));
    if (tRoles & unsigned(Role::Output))
        fail("control method called on", name(Role::Output));
    const std::thread::id self = std::this_thread::get_id();
    std::thread::id expected{};
    // The first call stores this thread's id. Later calls fail the exchange and load the owner
    // into expected, so the owner passes through expected == self and any other thread aborts.
    if (!owner_.compare_exchange_strong(expected, self) && expected != self)
        fail("control method called off", name(Role::Control));
}

OutputTurn::OutputTurn(std::atomic<std::thread::id> &holder) : holder_(holder)
{
    if (tRoles & unsigned(Role::Worker))
        fail("render called on", name(Role::Worker));
    std::thread::id expected{};
    // Only an empty holder can be taken, so a second render while one is under way aborts, even on
    // the same thread.
    if (!holder_.compare_exchange_strong(expected, std::this_thread::get_id()))
        fail("render called while another thread is", name(Role::Output));
    // The output bit is cleared in the destructor only if this turn was the one that set it.
    wasOutput_ = tRoles & unsigned(Role::Output);
    tRoles |= unsigned(Role::Output);
}

OutputTurn::~OutputTurn()
{
    if (!wasOutput_)
        tRoles &= ~unsigned(Role::Output);
    // The holder is emptied after the role bit is restored, so the next render can take its turn.
    holder_.store(std::thread::id{});
}

void markWorkerThread() { tRoles |= unsigned(Role::Worker); }

WorkerTurn::WorkerTurn() : wasWorker_(tRoles & unsigned(Role::Worker)) { tRoles |= unsigned(Role::Worker); }

WorkerTurn::~WorkerTurn()
{
    if (!wasWorker_)
        tRoles &= ~unsigned(Role::Worker);
}

void checkRole(Role role)
{
    if (!(tRoles & unsigned(role)))
        fail("called outside", name(role));
}

void checkNotRole(Role role)
{
    if (tRoles & unsigned(role))
        fail("called on", name(role));
}

} // namespace audio

#endif
