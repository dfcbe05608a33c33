/*
 * Writes AMR-NB audio to a FILE or an AVIOContext. open starts an encoder and writes the magic
 * header, write gathers samples into pending_ and encodes each full frame, and finish pads and
 * encodes the last partial frame, flushes and releases everything. Each failure goes through
 * failWith, which sets failed_ so later writes return false at once, and keeps its message in
 * lastError_.
 */
#include "media/amr_bridge.h"

#include "media/ffmpeg_util.h"

#include <opencore-amrnb/interf_enc.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace zemlo::media {

namespace {

constexpr int kModeRates[AmrNbWriter::kModeCount] = {4750, 5150, 5900, 6700, 7400, 7950, 10200, 12200};
constexpr char kMagic[] = "#!AMR\n";
constexpr int kMaxFrameBytes = 64; // a 12.2 kbit/s frame is 32 bytes

} // namespace

int AmrNbWriter::nearestMode(int bitRate)
{
    if (bitRate <= 0)
        return kModeCount - 1;
    int best = 0;
    for (int mode = 1; mode < kModeCount; ++mode)
        if (std::abs(kModeRates[mode] - bitRate) < std::abs(kModeRates[best] - bitRate))
            best = mode;
    return best;
}

int AmrNbWriter::modeBitRate(int mode)
{
    return mode >= 0 && mode < kModeCount ? kModeRates[mode] : -1;
}

AmrNbWriter::~AmrNbWriter() { release(); }

void AmrNbWriter::release()
{
    if (state_)
        Encoder_Interface_exit(state_);
    state_ = nullptr;
    if (file_)
        std::fclose(file_);
    file_ = nullptr;
    io_ = nullptr;
}

bool AmrNbWriter::failWith(std::string message)
{
    failed_ = true;
    lastError_ = std::move(message);
    return false;
}

bool AmrNbWriter::open(const std::string& path, int bitRate)
{
    // Releasing first lets a writer be reopened, closing its previous encoder and output.
    release();
    target_ = path;
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_)
        return failWith("Cannot create " + path + ": " + std::strerror(errno));
    return start(bitRate);
}

bool AmrNbWriter::open(AVIOContext* io, int bitRate)
{
    release();
    target_ = "the AMR output";
    if (!io)
        return failWith("No output given for the AMR encoder");
    io_ = io;
    return start(bitRate);
}

bool AmrNbWriter::start(int bitRate)
{
    mode_ = nearestMode(bitRate);
    pendingCount_ = 0;
    frames_ = 0;
    bytes_ = 0;
    failed_ = false;
    lastError_.clear();
    state_ = Encoder_Interface_init(0);
    if (!state_) {
        release();
        return failWith("Cannot start the AMR-NB encoder");
    }
    // sizeof kMagic counts the terminating zero, hence the -1: only the magic's own bytes are
    // written.
    return emit(reinterpret_cast<const unsigned char*>(kMagic), sizeof kMagic - 1);
}

bool AmrNbWriter::emit(const unsigned char* data, size_t size)
{
    // file_ is set only by the path overload; otherwise io_ was checked non-null by the other
    // open.
    if (file_) {
        if (std::fwrite(data, 1, size, file_) != size)
            return failWith("Cannot write " + target_ + ": " + std::strerror(errno));
    } else {
        avio_write(io_, data, static_cast<int>(size));
        if (io_->error < 0)
            return failWith("Cannot write " + target_ + ": " + avErrorText(io_->error));
    }
    bytes_ += static_cast<int64_t>(size);
    return true;
}

bool AmrNbWriter::encodeFrame()
{
    unsigned char out[kMaxFrameBytes];
    const int size = Encoder_Interface_Encode(state_, static_cast<Mode>(mode_), pending_, out, 0);
    // The buffer is emptied whether or not encoding succeeds, so a failed frame's samples are
    // dropped.
    pendingCount_ = 0;
    if (size <= 0)
        return failWith("The AMR-NB encoder failed on frame " + std::to_string(frames_));
    ++frames_;
    return emit(out, static_cast<size_t>(size));
}

bool AmrNbWriter::write(const int16_t* samples, size_t count)
{
    if (failed_)
        return false;
    if (!state_)
        return failWith("The AMR output is not open");
    while (count > 0) {
        // Each pass takes at most what the current frame still lacks, so a long buffer is encoded
        // frame by frame and the remainder waits in pending_ for the next call.
        const size_t take = std::min(count, static_cast<size_t>(kFrameSamples - pendingCount_));
        std::memcpy(pending_ + pendingCount_, samples, take * sizeof(int16_t));
        pendingCount_ += static_cast<int>(take);
        samples += take;
        count -= take;
        if (pendingCount_ == kFrameSamples && !encodeFrame())
            return false;
    }
    return true;
}

bool AmrNbWriter::finish()
{
    if (!state_) {
        // A failed open has already released the encoder, so its first error is kept rather than
        // replaced.
        if (!failed_)
            failWith("The AMR output is not open");
        return false;
    }
    bool ok = !failed_;
    if (ok && pendingCount_ > 0) {
        // The tail is zero-filled to a whole frame, so the output always ends on complete frames.
        std::memset(pending_ + pendingCount_, 0, (kFrameSamples - pendingCount_) * sizeof(int16_t));
        ok = encodeFrame();
    }
    // Buffered data meets a full disk only here, so the flush and close decide the result too.
    if (file_) {
        if (ok && std::fflush(file_) != 0)
            ok = failWith("Cannot write " + target_ + ": " + std::strerror(errno));
        const int closed = std::fclose(file_);
        file_ = nullptr;
        if (ok && closed != 0)
            ok = failWith("Cannot write " + target_ + ": " + std::strerror(errno));
    } else if (io_) {
        avio_flush(io_);
        if (ok && io_->error < 0)
            ok = failWith("Cannot write " + target_ + ": " + avErrorText(io_->error));
    }
    release();
    return ok;
}

} // namespace zemlo::media
