#pragma once
// AMR-NB output through libopencore-amrnb, for the FFmpeg builds that have no AMR-NB encoder.
// Writes the single-channel storage format: the "#!AMR\n" magic, then one frame per 20 ms.
// The caller supplies mono 8000 Hz signed 16-bit samples in chunks of any size.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

struct AVIOContext;

namespace zemlo::media {

class AmrNbWriter {
public:
    static constexpr int kSampleRate = 8000;
    static constexpr int kFrameSamples = 160; // 20 ms
    static constexpr int kModeCount = 8;

    // The mode (0 = 4750 ... 7 = 12200 bit/s) whose rate is nearest bitRate; a tie goes to the
    // lower rate. A bit rate that is not set (<= 0) gets the best mode.
    static int nearestMode(int bitRate);
    static int modeBitRate(int mode);

    AmrNbWriter() = default;
    ~AmrNbWriter(); // an unfinished output is closed as it is; the caller removes it
    AmrNbWriter(const AmrNbWriter&) = delete;
    AmrNbWriter& operator=(const AmrNbWriter&) = delete;

    // Creates (or empties) the file and writes the magic. False with lastError on failure.
    bool open(const std::string& path, int bitRate);
    // Writes into an AVIO context that stays the caller's; finish() flushes it but does not close it.
    bool open(AVIOContext* io, int bitRate);

    // Encodes every whole frame collected so far. False once anything failed.
    bool write(const int16_t* samples, size_t count);
    // Pads and encodes the last partial frame, flushes and closes. False with lastError when any
    // step failed, a full disk included.
    bool finish();

    bool isOpen() const { return state_ != nullptr; }
    int mode() const { return mode_; }
    int bitRate() const { return modeBitRate(mode_); }
    int64_t frameCount() const { return frames_; }
    int64_t byteCount() const { return bytes_; }
    int64_t durationUs() const { return frames_ * 20000; }
    const std::string& lastError() const { return lastError_; }

private:
    bool start(int bitRate);
    bool encodeFrame();
    bool emit(const unsigned char* data, size_t size);
    bool failWith(std::string message);
    void release();

    void* state_ = nullptr; // the encoder's state
    FILE* file_ = nullptr;
    AVIOContext* io_ = nullptr;
    std::string target_; // path, or a description of the context, for messages
    int mode_ = kModeCount - 1;
    int16_t pending_[kFrameSamples] = {};
    int pendingCount_ = 0;
    int64_t frames_ = 0;
    int64_t bytes_ = 0;
    bool failed_ = false;
    std::string lastError_;
};

} // namespace zemlo::media
