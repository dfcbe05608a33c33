#pragma once
// A file that never delivers: a FIFO whose writing end the test holds open without writing, so a
// reader that opens it waits for data for ever unless it gives up by itself.

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zemlo::test {

class StalledSource {
public:
    explicit StalledSource(const std::string& name)
        : path_(std::filesystem::temp_directory_path() / (std::to_string(::getpid()) + "_" + name))
    {
        std::filesystem::remove(path_);
        if (::mkfifo(path_.c_str(), 0600) == 0)
            writer_ = ::open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC); // never blocks on Linux
    }
    ~StalledSource()
    {
        if (writer_ >= 0)
            ::close(writer_);
        std::filesystem::remove(path_);
    }
    StalledSource(const StalledSource&) = delete;
    StalledSource& operator=(const StalledSource&) = delete;

    bool ready() const { return writer_ >= 0; }
    const std::filesystem::path& path() const { return path_; }

    // How many descriptors of this process point at the FIFO besides the test's own.
    int readers() const
    {
        int count = 0;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
            std::error_code ec;
            if (std::filesystem::read_symlink(entry.path(), ec) == path_ && ec.value() == 0)
                ++count;
        }
        return count - 1;
    }
    // Waits up to `timeout` for the readers to come to `wanted`.
    bool waitReaders(int wanted, std::chrono::milliseconds timeout) const
    {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (readers() != wanted) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

private:
    std::filesystem::path path_;
    int writer_ = -1;
};

} // namespace zemlo::test
