// Picture buffers for a video decoder, carved one after another out of a block of address space
// that the kernel backs with transparent huge pages.
//
// A decoder's default buffers are allocated, zeroed and first touched a 4 KiB page at a time: a
// 720p picture is some 340 page faults, and a conversion faults in its twenty or so pictures
// while the decoder, the slowest stage, waits. On huge pages each 2 MiB costs one fault. The
// buffers are pooled as libavcodec's own are, so after the first pictures nothing is allocated.
//
// Pictures may outlive the decoder and this object: the block is released when the last picture
// carved from it is.

#pragma once

#include <mutex>

struct AVBufferPool;
struct AVCodecContext;
struct AVFrame;

namespace zemlo::media {

struct PictureBlock;

class PictureBuffers {
public:
    PictureBuffers() = default;
    PictureBuffers(const PictureBuffers&) = delete;
    PictureBuffers& operator=(const PictureBuffers&) = delete;
    ~PictureBuffers();

    // Hands the decoder's pictures to this object (before avcodec_open2). The decoder must be
    // freed before this object is. Decoders that cannot take outside buffers, and pictures
    // in formats other than plain planes, keep libavcodec's own buffers.
    void install(AVCodecContext* decoder);

    // How many picture buffers were carved out of huge-page blocks so far; buffers handed back
    // are given again without carving.
    long long carved() const;

private:
    struct Shape {
        int format = -1;
        int width = 0;
        int height = 0;
        int linesize[4] = {};
        size_t offset[4] = {};
        size_t size = 0;
    };
    static int getBuffer(AVCodecContext* decoder, AVFrame* frame, int flags);
    int fill(AVCodecContext* decoder, AVFrame* frame);
    bool reshape(AVCodecContext* decoder, const AVFrame* frame);

    mutable std::mutex mutex_;
    Shape shape_;
    AVBufferPool* pool_ = nullptr;
    PictureBlock* block_ = nullptr; // the pool's, alive while the pool is
    long long carvedBefore_ = 0; // by the blocks of earlier shapes
};

} // namespace zemlo::media
