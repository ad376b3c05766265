#pragma once

// Debug builds check that each part of the engine runs on the thread meant
// for it: control methods on one control thread, rendering on one output
// thread at a time, decoding on the workers. Release builds compile the
// checks away.

#include <atomic>
#include <thread>

namespace audio {

enum class Role : unsigned { Control = 1, Output = 2, Worker = 4 };

#ifdef NDEBUG

class ControlThread {
public:
    void check() const {}
};

class OutputTurn {
public:
    explicit OutputTurn(std::atomic<std::thread::id> &) {}
};

class WorkerTurn {
public:
    WorkerTurn() {}
};

inline void markWorkerThread() {}
inline void checkRole(Role) {}
inline void checkNotRole(Role) {}

#else

// The first thread to call a control method owns control for good.
class ControlThread {
public:
    void check() const;

private:
    mutable std::atomic<std::thread::id> owner_{};
};

// Held for the length of one render call: no two threads render at once.
class OutputTurn {
public:
    explicit OutputTurn(std::atomic<std::thread::id> &holder);
    ~OutputTurn();
    OutputTurn(const OutputTurn &) = delete;
    OutputTurn &operator=(const OutputTurn &) = delete;

private:
    std::atomic<std::thread::id> &holder_;
    bool wasOutput_;
};

// Held while an offline render decodes a ring itself instead of sleeping
// until a worker has: for that while it acts as a worker.
class WorkerTurn {
public:
    WorkerTurn();
    ~WorkerTurn();
    WorkerTurn(const WorkerTurn &) = delete;
    WorkerTurn &operator=(const WorkerTurn &) = delete;

private:
    bool wasWorker_;
};

void markWorkerThread();
// Aborts unless the calling thread acts in the role right now.
void checkRole(Role role);
// Aborts if it does.
void checkNotRole(Role role);

#endif

} // namespace audio
