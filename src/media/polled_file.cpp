/*
 * Wraps a local path in an FFmpeg I/O context whose read callback waits on the descriptor in 20 ms
 * polls and checks the cancel flag between them, so a stalled source gives up with AVERROR_EXIT
 * once the flag is set. The constructor opens non-blocking, refuses folders, and offers seeking
 * and a size only for regular files. The destructor frees the context's buffer, then the context,
 * then the descriptor.
 */
#include "media/polled_file.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zemlo::media {

namespace {

constexpr int kBufferSize = 64 * 1024;
// How long a stalled read goes without looking at the flag.
constexpr int kPollMs = 20;

} // namespace

PolledFile::PolledFile(const std::string& path, const std::atomic<bool>* cancel)
    : cancel_(cancel)
{
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
        error_ = AVERROR(errno);
        return;
    }
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        error_ = AVERROR(errno);
        return;
    }
    if (S_ISDIR(st.st_mode)) {
        error_ = AVERROR(EISDIR);
        return;
    }
    // Pipes, FIFOs and devices keep size_ at -1 and get no seek callback, so FFmpeg reads them as
    // a stream.
    regular_ = S_ISREG(st.st_mode);
    if (regular_)
        size_ = st.st_size;
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
    if (!buffer) {
        error_ = AVERROR(ENOMEM);
        return;
    }
    io_ = avio_alloc_context(buffer, kBufferSize, 0, this, &PolledFile::read, nullptr,
                             regular_ ? &PolledFile::seek : nullptr);
    if (!io_) {
        av_free(buffer);
        error_ = AVERROR(ENOMEM);
        return;
    }
    io_->seekable = regular_ ? AVIO_SEEKABLE_NORMAL : 0;
}

PolledFile::~PolledFile()
{
    if (io_) {
        av_freep(&io_->buffer);
        avio_context_free(&io_);
    }
    if (fd_ >= 0)
        ::close(fd_);
}

int PolledFile::read(void* opaque, uint8_t* buf, int size)
{
    auto* self = static_cast<PolledFile*>(opaque);
    for (;;) {
        if (self->cancel_ && self->cancel_->load())
            return AVERROR_EXIT;
        pollfd pfd{self->fd_, POLLIN, 0};
        const int ready = ::poll(&pfd, 1, kPollMs);
        if (ready < 0 && errno != EINTR)
            return AVERROR(errno);
        // No event: no data yet, or a FIFO whose writer has not come yet.
        if (ready <= 0)
            continue;
        // A read can still find nothing after poll reported data, or it can be interrupted; EAGAIN
        // and EINTR go round the loop again, and 0 bytes means the writer closed or the file
        // ended.
        const ssize_t got = ::read(self->fd_, buf, size_t(size));
        if (got > 0)
            return int(got);
        if (got == 0)
            return AVERROR_EOF;
        if (errno != EAGAIN && errno != EINTR)
            return AVERROR(errno);
    }
}

int64_t PolledFile::seek(void* opaque, int64_t offset, int whence)
{
    auto* self = static_cast<PolledFile*>(opaque);
    // AVSEEK_SIZE asks for the total length, taken from fstat on each call, so a file that is
    // still growing reports its current size.
    if (whence & AVSEEK_SIZE) {
        struct stat st {};
        return ::fstat(self->fd_, &st) == 0 ? int64_t(st.st_size) : AVERROR(errno);
    }
    const off_t at = ::lseek(self->fd_, off_t(offset), whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : int64_t(at);
}

} // namespace zemlo::media
