#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace audio {

// Single-producer single-consumer queue of small trivially copyable items
// (commands to the output thread, retired objects back from it).
template <typename T>
class SpscQueue {
public:
    explicit SpscQueue(size_t capacityPow2)
        : mask_(capacityPow2 - 1), items_(new T[capacityPow2])
    {
    }

    bool push(const T &item)
    {
        const uint64_t w = write_.load(std::memory_order_relaxed);
        if (w - read_.load(std::memory_order_acquire) > mask_)
            return false;
        items_[w & mask_] = item;
        write_.store(w + 1, std::memory_order_release);
        return true;
    }

    bool pop(T &item)
    {
        const uint64_t r = read_.load(std::memory_order_relaxed);
        if (r == write_.load(std::memory_order_acquire))
            return false;
        item = items_[r & mask_];
        read_.store(r + 1, std::memory_order_release);
        return true;
    }

    // Either side: nothing waits to be popped.
    bool empty() const { return read_.load(std::memory_order_seq_cst) == write_.load(std::memory_order_seq_cst); }

    size_t freeSpace() const
    {
        return mask_ + 1 - (write_.load(std::memory_order_acquire) - read_.load(std::memory_order_acquire));
    }

private:
    size_t mask_;
    std::unique_ptr<T[]> items_;
    alignas(64) std::atomic<uint64_t> write_{0};
    alignas(64) std::atomic<uint64_t> read_{0};
};

} // namespace audio
