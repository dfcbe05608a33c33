/*
 * Gives FFmpeg a custom input that reads a path through a non-blocking descriptor. open checks the
 * path, opens it and builds an AVIOContext whose callbacks are read and seek. read waits in 20 ms
 * polls while no data is ready and gives up when the interrupted callback says so. Only a regular
 * file gets a size, and only then is the stream marked seekable.
 */
#include "media/player/source_io.h"

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zemlo::media::player {

namespace {
constexpr int kBufferSize = 64 * 1024;
constexpr int kPollMs = 20;
} // namespace

std::unique_ptr<SourceIo> SourceIo::open(const std::string& path, std::function<bool()> interrupted,
                                         std::string& error)
{
    struct stat st {};
    if (path.empty()) {
        error = "No file name given";
        return nullptr;
    }
    // Running stat first separates a missing file and a folder from other open errors, each with
    // its own message.
    if (::stat(path.c_str(), &st) != 0) {
        error = errno == ENOENT ? "File not found: " + path : "Cannot open " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    if (S_ISDIR(st.st_mode)) {
        error = "Not a file but a folder: " + path;
        return nullptr;
    }
    // Non-blocking also for the open itself: a FIFO with no writer would hold it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = "Cannot open " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    std::unique_ptr<SourceIo> source(new SourceIo);
    source->fd_ = fd;
    source->interrupted_ = std::move(interrupted);
    // Only a regular file records a size; a FIFO or device keeps the member's initial value.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        source->size_ = st.st_size;
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
    source->io_ = buffer ? avio_alloc_context(buffer, kBufferSize, 0, source.get(), &SourceIo::read, nullptr,
                                              &SourceIo::seek)
                         : nullptr;
    if (!source->io_) {
        av_free(buffer);
        error = "Cannot open " + path + ": out of memory";
        return nullptr;
    }
    source->io_->seekable = source->size_ >= 0 ? AVIO_SEEKABLE_NORMAL : 0;
    return source;
}

SourceIo::~SourceIo()
{
    if (io_) {
        // Frees the context's current buffer rather than the one allocated in open, since FFmpeg
        // may have replaced it.
        av_freep(&io_->buffer);
        avio_context_free(&io_);
    }
    if (fd_ >= 0)
        ::close(fd_);
}

int SourceIo::read(void* opaque, uint8_t* buffer, int size)
{
    auto* self = static_cast<SourceIo*>(opaque);
    for (;;) {
        const ssize_t n = ::read(self->fd_, buffer, static_cast<size_t>(size));
        if (n > 0)
            return static_cast<int>(n);
        if (n == 0)
            return AVERROR_EOF;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return AVERROR(errno);
        // No data yet: the quit check comes before each wait, so a stop ends the read within about
        // one poll period.
        if (self->interrupted_ && self->interrupted_())
            return AVERROR_EXIT;
        pollfd waiting{self->fd_, POLLIN, 0};
        ::poll(&waiting, 1, kPollMs);
    }
}

int64_t SourceIo::seek(void* opaque, int64_t offset, int whence)
{
    auto* self = static_cast<SourceIo*>(opaque);
    // AVSEEK_SIZE asks only for the total size without moving the position.
    if (whence & AVSEEK_SIZE)
        return self->size_ >= 0 ? self->size_ : AVERROR(ENOSYS);
    // AVSEEK_FORCE is removed so lseek receives a plain SEEK_SET, SEEK_CUR or SEEK_END.
    const off_t at = ::lseek(self->fd_, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : static_cast<int64_t>(at);
}

} // namespace zemlo::media::player
