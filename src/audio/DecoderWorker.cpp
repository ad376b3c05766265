#include "audio/Decoder.h"
#include "audio/FrameConvert.h"
#include "audio/Heap.h"
#include "audio/Log.h"
#include "audio/DecoderPoolShared.h"
#include "audio/ThreadRole.h"

#include <algorithm>
#include <cerrno>

#if defined(_WIN32)
#include <windows.h>
#elif defined(__linux__)
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace audio {

namespace {

// Rings beyond this much memory in all are written past the caches: the
// second-level caches here hold 1 MiB a core, the third level 32 MiB shared
// with other programs.
constexpr size_t kCachedRingBytes = size_t(8) << 20;

void fill(DecoderPool::Shared &sh, Stream &s, size_t upTo);

// Asks for more CPU than the GUI thread gets; see DecoderPool.h.
void favourThisThread()
{
#if defined(_WIN32)
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL);
#elif defined(__linux__)
    // Per thread on Linux. Fails without CAP_SYS_NICE or RLIMIT_NICE room,
    // and then the worker stays where it is.
    const pid_t tid = pid_t(syscall(SYS_gettid));
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, id_t(tid));
    if (errno == 0)
        setpriority(PRIO_PROCESS, id_t(tid), std::max(-20, nice - 5));
#endif
}

// One turn on a stream the worker has in care: fill it, then let go of it.
// A new stream is filled to what a start needs and goes back in line, to be
// topped up behind the rings that run dry sooner; a playing one is filled up
// and the output asks again when it runs low.
void serve(DecoderPool::Shared &sh, Stream &s)
{
    const bool priming = !s.primed;
    s.primed = true;
    fill(sh, s, priming ? sh.settings.readyFrames : s.ring.capacity());
    const int status = s.status.load(std::memory_order_acquire);
    if (priming && status == Decoding && !sh.stopping.load(std::memory_order_relaxed)) {
        std::lock_guard<std::mutex> lock(sh.mutex);
        if (!s.retired.load(std::memory_order_acquire)) {
            // As if it were playing from now on.
            sh.push(&s, sh.now() + int64_t(s.ring.readable()));
            return;
        }
    }
    s.inCare.store(false, std::memory_order_seq_cst);
    // A play issued while we parked it found it in care and left it to us:
    // look again now that it is let go of.
    if (status == Parked && s.playIssued.load(std::memory_order_seq_cst) && !s.retired.load(std::memory_order_acquire))
        sh.handOver(s, sh.now());
}

// The stream cannot go on: silent from here, for a reason the engine keeps.
void endWithFailure(Stream &s, SilentReason reason, const char *what)
{
    if (logging())
        log(LogLevel::Warning, s.path + ": " + what + ": " + describe(reason));
    s.decoder.reset(); // let go of the file and the codec now
    s.silent.store(reason, std::memory_order_relaxed);
    s.status.store(Failed, std::memory_order_release);
}

// A short loop held in memory: copied into the ring until it holds upTo
// frames. A loop turned off ends with the pass that plays.
void replayLoop(Stream &s, size_t upTo)
{
    for (;;) {
        const size_t held = s.ring.readable();
        float *at = nullptr;
        const size_t room = held >= upTo ? 0 : std::min(s.ring.writeRegion(at), upTo - held);
        if (room == 0)
            return;
        const bool last = !s.loop.load(std::memory_order_acquire);
        if (last && s.loopCache.atPassStart()) {
            s.status.store(Ended, std::memory_order_release);
            return;
        }
        s.ring.commit(s.loopCache.play(at, room, last));
    }
}

// Decodes into the ring until it holds upTo frames, is full, or the file's
// end needs a decision.
void fill(DecoderPool::Shared &sh, Stream &s, size_t upTo)
{
    checkRole(Role::Worker);
    // Another worker may have finished this stream between our look at its
    // status and our claim on it.
    if (s.status.load(std::memory_order_acquire) >= Ended)
        return;
    if (s.status.load(std::memory_order_relaxed) == Opening) {
        s.decoder = std::make_unique<Decoder>(sh.settings.outputRate, sh.settings.io);
        if (!s.decoder->open(s.path, IoWatch{&s.retired, &s.readDue})) {
            endWithFailure(s, s.decoder->failure(), "refused");
            return;
        }
        s.lengthFrames.store(s.decoder->expectedFrames(), std::memory_order_relaxed);
        s.status.store(Decoding, std::memory_order_release);
    }
    if (s.loopCache.holds()) {
        replayLoop(s, upTo);
        return;
    }
    // With many rings, what is written now has left the caches by the time
    // the output reads it: written past them.
    s.decoder->setStreamingStores(sh.registered.load(std::memory_order_relaxed) * s.ring.capacity() * 2 *
                                      sizeof(float) >
                                  kCachedRingBytes);
    bool atEnd = s.status.load(std::memory_order_relaxed) == Parked;
    while (!s.retired.load(std::memory_order_acquire) && !sh.stopping.load(std::memory_order_relaxed)) {
        if (atEnd) {
            // The first pass's count is the file's true length.
            if (s.framesThisPass > 0 && s.framesThisPass == s.decodedFrames)
                s.lengthFrames.store(int64_t(s.framesThisPass), std::memory_order_relaxed);
            if (s.decoder->failure() != SilentReason::None) {
                endWithFailure(s, s.decoder->failure(), "decoding failed");
                return;
            }
            if (!s.playIssued.load(std::memory_order_acquire)) {
                s.status.store(Parked, std::memory_order_release);
                return;
            }
            // A loop goes on with the first sample; a file that gave nothing
            // at all on this pass would loop forever in silence. A short one
            // is held in memory from its second pass on. Should that fail
            // (the file changed, or broke), it is read on from the top.
            if (s.loop.load(std::memory_order_acquire) && s.framesThisPass > 0 && s.decoder->rewind()) {
                if (s.framesThisPass <= LoopCache::kMaxPassFrames) {
                    if (s.loopCache.take(*s.decoder)) {
                        s.decoder.reset(); // let go of the file and the codec now
                        s.status.store(Decoding, std::memory_order_release);
                        replayLoop(s, upTo);
                        return;
                    }
                    if (!s.decoder->rewind()) {
                        s.framesThisPass = 0; // ends as a pass that cannot go on
                        continue;
                    }
                }
                s.framesThisPass = 0;
                atEnd = false;
                s.status.store(Decoding, std::memory_order_release);
                continue;
            }
            if (s.decoder->failure() != SilentReason::None) {
                endWithFailure(s, s.decoder->failure(), "decoding failed");
                return;
            }
            s.decoder.reset(); // let go of the file and the codec now
            s.status.store(Ended, std::memory_order_release);
            return;
        }
        // Decoded straight into the ring, up to where it wraps.
        const size_t held = s.ring.readable();
        if (held >= upTo)
            return;
        float *at = nullptr;
        const size_t room = std::min(s.ring.writeRegion(at), upTo - held);
        if (room == 0)
            return;
        // Large steps: each has a fixed cost (deadline, clocks) that small
        // ones would pay often; a few chunks still let a retire or a
        // shutdown be seen soon.
        const int n = s.decoder->read(at, int(std::min<size_t>(room, 4 * kChunkFrames)));
        // Checked before they are published: the mix must never see them.
        if (n > 0 && !allFinite(at, size_t(n) * 2)) {
            endWithFailure(s, SilentReason::CannotDecode, "decoded to samples that are not numbers");
            return;
        }
        if (n > 0) {
            s.ring.commit(size_t(n));
            s.framesThisPass += uint64_t(n);
            s.decodedFrames += uint64_t(n);
            continue;
        }
        atEnd = true;
    }
}


// Hands free pages back when the pool's count of turns says so; the trim
// itself runs outside the lock.
void trimIfDue(DecoderPool::Shared &sh, std::unique_lock<std::mutex> &lock, bool opening)
{
    if (!sh.trim.served(opening))
        return;
    lock.unlock();
    releaseFreeMemory();
    lock.lock();
}

} // namespace

bool helpWithRefill(DecoderPool::Shared &sh)
{
    std::vector<std::shared_ptr<Stream>> buried;
    std::shared_ptr<Stream> hold;
    bool trimAfter = false;
    {
        std::lock_guard<std::mutex> lock(sh.mutex);
        sh.takeNotes();
        Stream *s = sh.popRefill();
        sh.bury(buried);
        if (!s)
            return false;
        hold = s->shared_from_this();
        trimAfter = sh.trim.served(false); // counted now, so the lock is taken once
    }
    buried.clear(); // closes files: outside the lock
    {
        const WorkerTurn turn;
        serve(sh, *hold);
    }
    hold.reset();
    if (trimAfter)
        releaseFreeMemory();
    return true;
}

void workerLoop(std::shared_ptr<DecoderPool::Shared> sh, Worker *me)
{
    markWorkerThread();
    favourThisThread();
    setIoClock(&me->since);
    std::vector<std::shared_ptr<Stream>> buried;
    int64_t spareSince = 0;
    WakeSignal &signal = sh->refills.signal();
    const auto idle = std::chrono::milliseconds(int64_t(std::min(sh->settings.idleSeconds, 1e6) * 1000));
    std::unique_lock<std::mutex> lock(sh->mutex);
    for (;;) {
        if (sh->stopping.load())
            break;
        // A spare leaves once the workers it stood in for have been back
        // for a while: a slow file's worker is out of its read only
        // briefly before the next one.
        const int64_t now = steadyNs();
        if (sh->alive > sh->wanted && sh->alive - sh->stuck(now) > sh->wanted) {
            if (spareSince == 0)
                spareSince = now;
            else if (now - spareSince > 1000000000)
                break;
        } else {
            spareSince = 0;
        }
        sh->takeNotes();
        Stream *s = sh->popUrgent(); // lets go of retired streams on its way
        sh->bury(buried);
        if (s || !buried.empty()) {
            // Ours while we serve it, even if the pool goes meanwhile and
            // leaves us behind in a read that never returns.
            std::shared_ptr<Stream> hold = s ? s->shared_from_this() : nullptr;
            lock.unlock();
            buried.clear(); // closes files: outside the lock
            bool opening = false;
            if (hold) {
                opening = !hold->primed;
                if (opening)
                    me->openingSince.store(steadyNs(), std::memory_order_relaxed);
                serve(*sh, *hold);
                me->openingSince.store(0, std::memory_order_relaxed);
                if (sh->awaited.load(std::memory_order_relaxed) == hold.get())
                    sh->progressCv.notify_all();
            }
            hold.reset();
            lock.lock();
            if (opening)
                --sh->openingNow;
            if (s)
                trimIfDue(*sh, lock, opening);
            continue;
        }
        // Nothing to do: sleep until someone hands work over. A spare also
        // wakes to see whether it is still needed.
        sh->progressCv.notify_all();
        signal.beginSleep();
        const bool noted = !sh->refills.empty();
        auto timeout = sh->alive > sh->wanted ? std::chrono::milliseconds(250) : idle;
        // Nothing in line at all: only a hand-over can bring work, and it
        // posts. A program left stopped wakes no one.
        if (sh->alive <= sh->wanted && sh->urgent.empty() && sh->openings.empty())
            timeout = std::chrono::milliseconds(-1);
        if (sh->nextDue != INT64_MAX) {
            const int64_t frames = std::max<int64_t>(0, sh->nextDue - sh->now());
            const std::chrono::milliseconds due(1 + frames * 1000 / sh->settings.outputRate);
            timeout = timeout.count() < 0 ? due : std::min(timeout, due);
        }
        ++sh->asleep;
        lock.unlock();
        if (!noted)
            signal.wait(timeout);
        signal.endSleep();
        lock.lock();
        --sh->asleep;
        sh->wakeWatchdog();
    }
    lock.unlock();
    buried.clear();
    setIoClock(nullptr);
    {
        std::lock_guard<std::mutex> guard(sh->mutex);
        me->done = true;
        --sh->alive;
        sh->wakeWatchdog(); // to join this thread
    }
    sh->exitCv.notify_all();
}

} // namespace audio
