#pragma once
// Reads the played file for the demuxer without ever sitting in a read the player cannot end:
// the file is opened non-blocking and waited on in short polls that check `interrupted`. A FIFO
// or a device that stops delivering is then given up as soon as the player is stopped or another
// file is opened. (A regular file on a hung mount can still hold its reader in the kernel; the
// player's caller never waits for that thread.)

#include <functional>
#include <memory>
#include <string>

struct AVIOContext;

namespace zemlo::media::player {

class SourceIo {
public:
    // Null with the reason in `error` when the file cannot be opened.
    static std::unique_ptr<SourceIo> open(const std::string& path, std::function<bool()> interrupted,
                                          std::string& error);
    ~SourceIo();
    SourceIo(const SourceIo&) = delete;
    SourceIo& operator=(const SourceIo&) = delete;

    AVIOContext* context() const { return io_; }
    int64_t size() const { return size_; } // -1 for a pipe

private:
    SourceIo() = default;
    static int read(void* self, uint8_t* buffer, int size);
    static int64_t seek(void* self, int64_t offset, int whence);

    int fd_ = -1;
    int64_t size_ = -1;
    AVIOContext* io_ = nullptr;
    std::function<bool()> interrupted_;
};

} // namespace zemlo::media::player
