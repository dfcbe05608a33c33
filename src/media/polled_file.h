#pragma once
// A local file read through an AVIOContext whose reads wait in short polls, so that a set flag
// ends a read stalled on a FIFO, a character device or any other source that has no data yet.
// FFmpeg's own file protocol blocks in read(2), where no interrupt callback is ever asked.

extern "C" {
#include <libavformat/avio.h>
}

#include <atomic>
#include <memory>
#include <string>

namespace zemlo::media {

class PolledFile {
public:
    // Opens without waiting for a FIFO's writer. `cancel` may be null; it must outlive the object.
    // On failure io() is null and error() says why.
    PolledFile(const std::string& path, const std::atomic<bool>* cancel);
    ~PolledFile();
    PolledFile(const PolledFile&) = delete;
    PolledFile& operator=(const PolledFile&) = delete;

    AVIOContext* io() const { return io_; }
    int error() const { return error_; } // an AVERROR code
    int64_t size() const { return size_; } // -1 for what is not a regular file

private:
    static int read(void* opaque, uint8_t* buf, int size);
    static int64_t seek(void* opaque, int64_t offset, int whence);

    int fd_ = -1;
    int error_ = 0;
    bool regular_ = false;
    int64_t size_ = -1;
    const std::atomic<bool>* cancel_ = nullptr;
    AVIOContext* io_ = nullptr;
};

} // namespace zemlo::media
