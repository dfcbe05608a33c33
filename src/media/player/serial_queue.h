#pragma once
// The stage queue's hand-over (the producer blocks while full, the consumer while empty, cancel()
// ends both sides at once) for items labelled with the seek request they answer. A seek drops
// everything older than its serial wherever it waits, which also frees a producer blocked on a
// full queue of pictures nobody will show.
// T has an `int serial` member. Any thread.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

namespace zemlo::media::player {

template <typename T>
class SerialQueue {
public:
    explicit SerialQueue(size_t capacity) : capacity_(capacity ? capacity : 1) {}
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    // False when the queue was cancelled; the item is then dropped.
    bool push(T item)
    {
        std::unique_lock lock(mutex_);
        notFull_.wait(lock, [this] { return items_.size() < capacity_ || cancelled_; });
        if (cancelled_)
            return false;
        items_.push_back(std::move(item));
        notEmpty_.notify_one();
        return true;
    }

    // The next item; nothing once cancelled.
    std::optional<T> pop()
    {
        std::unique_lock lock(mutex_);
        notEmpty_.wait(lock, [this] { return !items_.empty() || cancelled_; });
        return takeLocked();
    }

    std::optional<T> tryPop()
    {
        std::lock_guard lock(mutex_);
        return takeLocked();
    }

    std::optional<T> peek(size_t index = 0) const
    {
        std::lock_guard lock(mutex_);
        if (cancelled_ || index >= items_.size())
            return std::nullopt;
        return items_[index];
    }

    // Serials only grow, so an item newer than `serial` belongs to a later seek and stays.
    void dropBefore(int serial)
    {
        std::lock_guard lock(mutex_);
        const auto end = std::remove_if(items_.begin(), items_.end(), [&](const T& t) { return t.serial < serial; });
        if (end == items_.end())
            return;
        items_.erase(end, items_.end());
        notFull_.notify_all();
    }

    size_t size() const
    {
        std::lock_guard lock(mutex_);
        return items_.size();
    }
    bool empty() const { return size() == 0; }

    void cancel()
    {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
        items_.clear();
        notEmpty_.notify_all();
        notFull_.notify_all();
    }

private:
    std::optional<T> takeLocked()
    {
        if (cancelled_ || items_.empty())
            return std::nullopt;
        std::optional<T> item(std::move(items_.front()));
        items_.pop_front();
        notFull_.notify_one();
        return item;
    }

    const size_t capacity_;
    mutable std::mutex mutex_;
    std::condition_variable notEmpty_;
    std::condition_variable notFull_;
    std::deque<T> items_;
    bool cancelled_ = false;
};

} // namespace zemlo::media::player
