#include "media/picture_buffers.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include <sys/mman.h>

#if defined(__SANITIZE_THREAD__)
#define ZEMLO_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZEMLO_THREAD_SANITIZER 1
#endif
#endif
#ifdef ZEMLO_THREAD_SANITIZER
#include <sanitizer/tsan_interface.h>
#endif

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

namespace zemlo::media {

// Address space for the pictures of one shape. Only what is touched takes memory, a huge page at
// a time; the last, partly used page is the only waste.
struct PictureBlock {
    uint8_t* base = nullptr; // null when no address space was had: ordinary buffers then
    size_t length = 0;
    std::atomic<size_t> used{0};
    std::atomic<long long> carved{0}; // pieces handed out
};

namespace {

// A block is made and carved on a decoder's threads and released on whichever thread hands back
// its last picture, ordered by libavutil's reference counts, which the thread sanitizer cannot
// see; these tell it of that order. They do nothing in other builds.
void publishBlock([[maybe_unused]] PictureBlock* block)
{
#ifdef ZEMLO_THREAD_SANITIZER
    __tsan_release(block);
#endif
}

void takeOverBlock([[maybe_unused]] PictureBlock* block)
{
#ifdef ZEMLO_THREAD_SANITIZER
    __tsan_acquire(block);
#endif
}

constexpr size_t kHugePage = size_t(2) << 20;
constexpr size_t kAlign = 64;                // the widest vector loads the decoders make
constexpr size_t kPadding = 16 + kAlign;     // decoders read a little past a plane's end
constexpr size_t kBlockPictures = 40;        // more than a decoder and the stages after it hold
constexpr size_t kSmallestBlock = size_t(64) << 20;

size_t roundUp(size_t n, size_t to)
{
    return (n + to - 1) / to * to;
}

PictureBlock* reserveBlock(size_t pictureSize)
{
    auto* block = new PictureBlock;
    const size_t length = roundUp(std::max(kBlockPictures * pictureSize, kSmallestBlock), kHugePage);
    void* raw = mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (raw == MAP_FAILED)
        return block;
    // Huge pages need 2 MiB alignment; the reservation is one page larger to find it.
    auto* start = static_cast<uint8_t*>(raw);
    auto* aligned = reinterpret_cast<uint8_t*>(roundUp(reinterpret_cast<uintptr_t>(start), kHugePage));
    const size_t head = size_t(aligned - start);
    if (head)
        munmap(start, head);
    if (kHugePage - head)
        munmap(aligned + length, kHugePage - head);
    // Advice only: where the kernel has no huge pages the block is made of ordinary ones.
    madvise(aligned, length, MADV_HUGEPAGE);
    block->base = aligned;
    block->length = length;
    return block;
}

void keepInBlock(void*, uint8_t*) {} // the block is released as a whole

// The pool's allocator: the next piece of the block, or an ordinary zeroed buffer once the block
// is used up. Fresh pages of the block are zero too, so no picture shows another's leftovers
// before the decoder writes it.
AVBufferRef* carve(void* opaque, size_t size)
{
    auto* block = static_cast<PictureBlock*>(opaque);
    uint8_t* piece = nullptr;
    if (block->base) {
        const size_t at = block->used.fetch_add(roundUp(size, kAlign));
        if (at < block->length && size <= block->length - at) {
            ++block->carved;
            piece = block->base + at;
        }
    }
    publishBlock(block);
    return piece ? av_buffer_create(piece, size, keepInBlock, nullptr, 0) : av_buffer_allocz(size);
}

// Called by the pool once it is released and every picture it gave is back.
void releaseBlock(void* opaque)
{
    auto* block = static_cast<PictureBlock*>(opaque);
    takeOverBlock(block);
    if (block->base)
        munmap(block->base, block->length);
    delete block;
}

bool planesOnly(int format)
{
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(AVPixelFormat(format));
    return desc && !(desc->flags & (AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM));
}

} // namespace

PictureBuffers::~PictureBuffers()
{
    av_buffer_pool_uninit(&pool_);
}

void PictureBuffers::install(AVCodecContext* decoder)
{
    if (!decoder->codec || decoder->codec_type != AVMEDIA_TYPE_VIDEO ||
        !(decoder->codec->capabilities & AV_CODEC_CAP_DR1))
        return;
    decoder->opaque = this;
    decoder->get_buffer2 = &PictureBuffers::getBuffer;
#if LIBAVCODEC_VERSION_MAJOR < 60
    // Frame threads call getBuffer themselves only when told it is safe (it is: one lock);
    // otherwise each of them waits for the thread that feeds the decoder to call it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    decoder->thread_safe_callbacks = 1;
#pragma GCC diagnostic pop
#endif
}

long long PictureBuffers::carved() const
{
    std::lock_guard lock(mutex_);
    if (!block_)
        return carvedBefore_;
    const long long total = carvedBefore_ + block_->carved;
    publishBlock(block_);
    return total;
}

int PictureBuffers::getBuffer(AVCodecContext* decoder, AVFrame* frame, int flags)
{
    auto* self = static_cast<PictureBuffers*>(decoder->opaque);
    if (frame->width <= 0 || frame->height <= 0 || !planesOnly(frame->format))
        return avcodec_default_get_buffer2(decoder, frame, flags);
    const int ret = self->fill(decoder, frame);
    return ret == AVERROR(ENOSYS) ? avcodec_default_get_buffer2(decoder, frame, flags) : ret;
}

int PictureBuffers::fill(AVCodecContext* decoder, AVFrame* frame)
{
    std::lock_guard lock(mutex_);
    if ((frame->format != shape_.format || frame->width != shape_.width || frame->height != shape_.height) &&
        !reshape(decoder, frame))
        return AVERROR(ENOSYS);
    AVBufferRef* buffer = av_buffer_pool_get(pool_);
    if (!buffer)
        return AVERROR(ENOMEM);
    frame->buf[0] = buffer;
    for (int i = 0; i < 4; ++i) {
        frame->data[i] = shape_.linesize[i] ? buffer->data + shape_.offset[i] : nullptr;
        frame->linesize[i] = shape_.linesize[i];
    }
    frame->extended_data = frame->data;
    return 0;
}

// Line sizes and plane places for the frame's format and size, laid out as libavcodec lays out
// its own: the size rounded up as the decoder asks, the lines widened until every plane's line
// size keeps the decoder's alignment.
bool PictureBuffers::reshape(AVCodecContext* decoder, const AVFrame* frame)
{
    const auto format = AVPixelFormat(frame->format);
    Shape shape;
    shape.format = frame->format;
    shape.width = frame->width;
    shape.height = frame->height;
    int width = frame->width;
    int height = frame->height;
    int align[AV_NUM_DATA_POINTERS] = {};
    avcodec_align_dimensions2(decoder, &width, &height, align);
    for (int unaligned = 1; unaligned;) {
        if (av_image_fill_linesizes(shape.linesize, format, width) < 0)
            return false;
        width += width & ~(width - 1);
        unaligned = 0;
        for (int i = 0; i < 4; ++i)
            unaligned |= align[i] > 0 ? shape.linesize[i] % align[i] : 0;
    }
    const ptrdiff_t lines[4] = {shape.linesize[0], shape.linesize[1], shape.linesize[2], shape.linesize[3]};
    size_t sizes[4] = {};
    if (av_image_fill_plane_sizes(sizes, format, height, lines) < 0)
        return false;
    size_t at = 0;
    for (int i = 0; i < 4; ++i) {
        if (!sizes[i]) {
            shape.linesize[i] = 0;
            continue;
        }
        shape.offset[i] = at;
        at = roundUp(at + sizes[i] + kPadding, kAlign);
    }
    shape.size = at;

    // Pictures of the old shape still out keep the old pool and its block until they come back.
    if (block_) {
        carvedBefore_ += block_->carved;
        publishBlock(block_);
    }
    av_buffer_pool_uninit(&pool_);
    block_ = reserveBlock(shape.size);
    publishBlock(block_);
    pool_ = av_buffer_pool_init2(shape.size, block_, carve, releaseBlock);
    if (!pool_) {
        releaseBlock(block_);
        block_ = nullptr;
        shape_ = Shape{};
        return false;
    }
    shape_ = shape;
    return true;
}

} // namespace zemlo::media
