#pragma once
// A bounded hand-over between two stages of a conversion pipeline. The producer blocks while the
// queue is full, so a fast stage cannot run ahead of a slow one and memory stays flat; the
// consumer blocks while it is empty. close() ends the stream (the consumer still gets what is in
// the queue); cancel() ends it at once for both sides, for a stop or a failure elsewhere.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

namespace zemlo::media {

template <typename T>
class StageQueue {
public:
    explicit StageQueue(size_t capacity) : capacity_(capacity ? capacity : 1) {}
    StageQueue(const StageQueue&) = delete;
    StageQueue& operator=(const StageQueue&) = delete;

    // False when the queue was cancelled or closed; the item is then dropped.
    bool push(T item)
    {
        std::unique_lock lock(mutex_);
        notFull_.wait(lock, [this] { return items_.size() < capacity_ || cancelled_ || closed_; });
        if (cancelled_ || closed_)
            return false;
        items_.push_back(std::move(item));
        notEmpty_.notify_one();
        return true;
    }

    // The next item; nothing once the queue is closed and empty, or cancelled.
    std::optional<T> pop()
    {
        std::unique_lock lock(mutex_);
        notEmpty_.wait(lock, [this] { return !items_.empty() || cancelled_ || closed_; });
        return takeLocked();
    }

    enum class Wait { Item, Ended, TimedOut };

    // As pop(), but gives up after `timeout`; *item is set when Item is returned.
    template <typename Rep, typename Period>
    Wait popFor(std::chrono::duration<Rep, Period> timeout, std::optional<T>* item)
    {
        std::unique_lock lock(mutex_);
        if (!notEmpty_.wait_for(lock, timeout, [this] { return !items_.empty() || cancelled_ || closed_; }))
            return Wait::TimedOut;
        *item = takeLocked();
        return *item ? Wait::Item : Wait::Ended;
    }

    void close()
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        notEmpty_.notify_all();
        notFull_.notify_all();
    }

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
    std::mutex mutex_;
    std::condition_variable notEmpty_;
    std::condition_variable notFull_;
    std::deque<T> items_;
    bool closed_ = false;
    bool cancelled_ = false;
};

} // namespace zemlo::media
