#pragma once
// A source that never answers: a FIFO the test holds open for writing and never writes to, so a
// reader's open and reads stall as on a dead network mount. Whether anybody still reads it is seen
// from outside, by a write failing with EPIPE.

#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zemlo::test {

class StalledFifo {
public:
    explicit StalledFifo(std::filesystem::path path)
        : path_(std::move(path))
    {
        std::signal(SIGPIPE, SIG_IGN); // a write to a FIFO nobody reads must fail, not kill the test
        ok_ = ::mkfifo(path_.c_str(), 0600) == 0;
    }
    ~StalledFifo()
    {
        if (writer_ >= 0)
            ::close(writer_);
        std::filesystem::remove(path_);
    }
    StalledFifo(const StalledFifo&) = delete;
    StalledFifo& operator=(const StalledFifo&) = delete;

    bool made() const { return ok_; }
    const std::filesystem::path& path() const { return path_; }

    // Waits until somebody has the FIFO open for reading, then stays on as its silent writer.
    bool waitForReader(int timeoutMs)
    {
        return waitUntil(timeoutMs, [this] {
            writer_ = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); // ENXIO: no reader yet
            return writer_ >= 0;
        });
    }

    // True once nobody reads the FIFO any more. Each try writes one byte, which a reader still
    // there takes as the next byte of its stalled source.
    bool waitUntilUnread(int timeoutMs)
    {
        return waitUntil(timeoutMs, [this] {
            const char byte = 0;
            return writer_ >= 0 && ::write(writer_, &byte, 1) < 0 && errno == EPIPE;
        });
    }

private:
    template <class Done>
    static bool waitUntil(int timeoutMs, Done done)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    std::filesystem::path path_;
    bool ok_ = false;
    int writer_ = -1;
};

} // namespace zemlo::test
