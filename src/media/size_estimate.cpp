/*
 * Estimates an output's size in one of two ways: by arithmetic on the bit rates the options fix,
 * or by encoding short samples with the same options and measuring the files. SizeNeedsSample
 * decides which applies, and SampleOutputRate runs the transcoder on pieces in a scratch folder.
 * TSizeSampler queues requests by key for one worker thread, sharing a mutex-guarded Shared block
 * with it. It posts each wanted result back through the host queue.
 */
#include "media/size_estimate.h"

#include "media/transcoder.h"

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>

namespace zemlo::media {

namespace {

std::string lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// What a container adds to its streams' bytes: packet headers, index and padding, as a factor,
// measured on ordinary 1-5 Mbit/s files. MPEG-TS cuts everything into 188-byte packets.
struct ContainerShare {
    const char* ext;
    double factor;
};

constexpr ContainerShare kContainerShares[] = {
    {".ts", 1.06},   {".m2ts", 1.06},  {".mts", 1.06}, {".mpg", 1.025}, {".mpeg", 1.025}, {".vob", 1.025},
    {".dat", 1.025}, {".m2v", 1.0},    {".avi", 1.015}, {".flv", 1.02},  {".asf", 1.03},   {".wmv", 1.03},
    {".wma", 1.03},  {".mkv", 1.01},   {".webm", 1.01}, {".mp4", 1.008}, {".m4v", 1.008},  {".mov", 1.008},
    {".3gp", 1.01},  {".3g2", 1.01},   {".m4a", 1.01},  {".ogg", 1.01},  {".ogv", 1.01},   {".opus", 1.01},
};

// The extension must match exactly, dot included, ignoring case; an unlisted extension counts as
// adding nothing (factor 1.0).
double containerFactor(const TOutputOptions& o)
{
    const std::string ext = lower(o.FileExt);
    for (const ContainerShare& share : kContainerShares) {
        if (ext == share.ext)
            return share.factor;
    }
    return 1.0;
}

bool hasVideo(const TOutputOptions& o)
{
    return !o.DisableVideo && !o.VideoCodec.empty();
}

bool hasAudio(const TOutputOptions& o)
{
    return !o.DisableAudio && !o.AudioCodec.empty();
}

bool isPcm(const std::string& codec)
{
    return codec.rfind("pcm_", 0) == 0;
}

// Bits per second of uncompressed sound, when the options fix its form.
int64_t pcmBitRate(const TOutputOptions& o)
{
    if (o.AudioSampleRate <= 0 || o.AudioChannels <= 0)
        return -1;
    // The bit depth is read from the codec name: 24 or 32 in it, then u8, s8 or law for 8,
    // otherwise 16. For pcm_s16le at 48000 Hz in 2 channels: 48000 × 2 × 16 = 1,536,000 bit/s.
    int bits = 16;
    if (o.AudioCodec.find("24") != std::string::npos)
        bits = 24;
    else if (o.AudioCodec.find("32") != std::string::npos || o.AudioCodec.find("f32") != std::string::npos)
        bits = 32;
    else if (o.AudioCodec.find("u8") != std::string::npos || o.AudioCodec.find("s8") != std::string::npos ||
             o.AudioCodec.find("law") != std::string::npos)
        bits = 8;
    return int64_t(o.AudioSampleRate) * o.AudioChannels * bits;
}

// 0 means no audio stream. -1 means the encoder picks the rate, because no bit rate is set or PCM
// has no fixed form, and that forces sampling.
int64_t audioBitRate(const TOutputOptions& o)
{
    if (!hasAudio(o))
        return 0;
    if (isPcm(o.AudioCodec))
        return pcmBitRate(o);
    return o.AudioBitrate > 0 ? o.AudioBitrate : -1;
}

int64_t videoBitRate(const TOutputOptions& o)
{
    if (!hasVideo(o))
        return 0;
    // Constant quality leaves the size to the encoder, so a bit rate set alongside it is ignored.
    if (o.VideoQuality >= 0)
        return -1;
    return o.VideoBitrate > 0 ? o.VideoBitrate : -1;
}

} // namespace

bool SizeNeedsSample(const TOutputOptions& options)
{
    return videoBitRate(options) < 0 || audioBitRate(options) < 0;
}

int64_t SizeFromRates(const TOutputOptions& options, int64_t keptUs)
{
    if (keptUs <= 0 || SizeNeedsSample(options))
        return -1;
    // For example, 2,000,000 video plus 128,000 audio bit/s over 60 s into .mp4 gives 2,128,000 /
    // 8 × 60 × 1.008 = 16,087,680 bytes.
    const double bitsPerSecond = double(videoBitRate(options) + audioBitRate(options));
    return int64_t(bitsPerSecond / 8.0 * (double(keptUs) / 1e6) * containerFactor(options));
}

int64_t SizeFromSampledRate(double bytesPerSecond, int64_t keptUs)
{
    if (bytesPerSecond < 0 || keptUs <= 0)
        return -1;
    return int64_t(bytesPerSecond * (double(keptUs) / 1e6));
}

SampledRate SampleOutputRate(const std::string& source, const TOutputOptions& options, int64_t keptStartUs,
                             int64_t keptUs, const std::string& scratchFolder, const std::atomic<bool>* breakOff,
                             int count, int64_t pieceUs)
{
    SampledRate rate;
    if (keptUs <= 0) {
        rate.error = "The length of the source is not known.";
        return rate;
    }
    // A negative start is clamped to 0. Three pieces of 2 s cannot fit a 5 s range, so one 5 s
    // piece is encoded instead.
    const int64_t start = std::max<int64_t>(0, keptStartUs);
    // A short source is sampled whole.
    if (int64_t(count) * pieceUs >= keptUs) {
        count = 1;
        pieceUs = keptUs;
    }
    std::error_code error;
    std::filesystem::create_directories(scratchFolder, error);
    int64_t bytes = 0;
    int64_t encodedUs = 0;
    for (int i = 0; i < count; ++i) {
        if (breakOff && *breakOff) {
            rate.error = "Broken off.";
            return rate;
        }
        // Centred in equal parts of the kept range, away from fades at its ends.
        const int64_t centre = start + keptUs * (2 * i + 1) / (2 * count);
        TranscodeRequest request;
        request.input.FileName = source;
        request.output = options;
        request.output.FileName =
            (std::filesystem::path(scratchFolder) / ("sample-" + std::to_string(i) + options.FileExt)).string();
        request.output.HardwareDevice.clear();
        // With 60 s kept from 0 and 3 pieces of 2 s, the centres 10, 30 and 50 s give starts of 9,
        // 29 and 49 s; the max keeps a piece from starting before the kept range.
        request.output.TimeStart = std::max<int64_t>(start, centre - pieceUs / 2);
        request.output.TimeLength = pieceUs;
        TranscodeHooks hooks;
        hooks.stopRequested = [breakOff] { return breakOff && breakOff->load(); };
        const TranscodeResult result = transcode(request, hooks);
        if (result.outcome != TranscodeOutcome::Finished) {
            // A failed or stopped piece ends the whole sampling, and its partial file is removed
            // first.
            std::filesystem::remove(result.outputPath, error);
            rate.error = result.outcome == TranscodeOutcome::Stopped ? "Broken off." : result.message;
            return rate;
        }
        const auto size = std::filesystem::file_size(result.outputPath, error);
        std::filesystem::remove(result.outputPath, error);
        // file_size reports failure as (uintmax_t)-1. Such a piece is left out of both the bytes
        // and the time, so it does not lower the rate.
        if (size == static_cast<std::uintmax_t>(-1))
            continue;
        bytes += int64_t(size);
        encodedUs += pieceUs;
    }
    if (encodedUs <= 0) {
        rate.error = "No sample could be measured.";
        return rate;
    }
    // For example, 1,500,000 bytes over three 2 s pieces gives 250,000 bytes per second of output.
    rate.bytesPerSecond = double(bytes) / (double(encodedUs) / 1e6);
    return rate;
}

// ---- the window's sampler ---------------------------------------------------------------------------

struct TSizeSampler::Shared {
    struct Request {
        int64_t key = 0;
        std::string tag;
        std::string source;
        TOutputOptions options;
        int64_t keptStartUs = -1;
        int64_t keptUs = -1;
    };

    std::mutex mutex;
    std::condition_variable wake;
    THostQueue* host = nullptr; // null once the sampler is gone
    Done done;
    std::string scratchFolder;
    std::deque<Request> waiting;
    int64_t runningKey = 0; // the key being sampled; 0: none
    // Set to end the running sample early when it is replaced, cancelled or the sampler is
    // destroyed. The worker clears it as it starts each job, and a result finished while it is set
    // is not delivered.
    std::atomic<bool> breakOffRunning{false};
    bool quit = false;

    // Host thread.
    void deliver(int64_t key, const std::string& tag, const SampledRate& rate)
    {
        // The handler is copied under the lock and called outside it, so it may call request or
        // cancel again. Once the sampler is destroyed, host is null and a result already posted is
        // dropped.
        Done handler;
        {
            std::lock_guard lock(mutex);
            if (!host)
                return;
            handler = done;
        }
        if (handler)
            handler(key, tag, rate);
    }

    // The worker thread.
    void run(const std::shared_ptr<Shared>& self)
    {
        for (;;) {
            Request next;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [&] { return quit || !waiting.empty(); });
                if (quit)
                    return;
                // The job is claimed together with runningKey under one lock, so request and
                // cancel for this key see it as running from here on.
                next = std::move(waiting.front());
                waiting.pop_front();
                runningKey = next.key;
                breakOffRunning = false;
            }
            const SampledRate rate = SampleOutputRate(next.source, next.options, next.keptStartUs, next.keptUs,
                                                      scratchFolder, &breakOffRunning);
            std::lock_guard lock(mutex);
            // The result is delivered only if no cancel, newer request or destructor flagged this
            // job while it ran unlocked.
            const bool wanted = runningKey == next.key && !breakOffRunning;
            runningKey = 0;
            // The posted task holds a shared_ptr to Shared, which keeps it alive even if the
            // sampler is destroyed before the host runs the task.
            if (host && wanted)
                host->post([self, key = next.key, tag = next.tag, rate] { self->deliver(key, tag, rate); });
        }
    }
};

TSizeSampler::TSizeSampler(THostQueue& host, Done done, std::string scratchFolder)
    : shared_(std::make_shared<Shared>())
{
    shared_->host = &host;
    shared_->done = std::move(done);
    shared_->scratchFolder = std::move(scratchFolder);
    try {
        worker_ = std::thread([shared = shared_] { shared->run(shared); });
    } catch (const std::system_error&) {
        shared_->host = nullptr; // no thread: no estimates beyond the bit rates'
    }
}

TSizeSampler::~TSizeSampler()
{
    {
        std::lock_guard lock(shared_->mutex);
        // Clearing host stops deliveries already posted, and the flags make the worker end its
        // running sample and leave its loop.
        shared_->host = nullptr;
        shared_->quit = true;
        shared_->breakOffRunning = true;
        shared_->waiting.clear();
        shared_->wake.notify_all();
    }
    if (worker_.joinable())
        worker_.join();
}

void TSizeSampler::request(int64_t key, const std::string& tag, const std::string& source,
                           const TOutputOptions& options, int64_t keptStartUs, int64_t keptUs)
{
    std::lock_guard lock(shared_->mutex);
    if (!shared_->host)
        return;
    // An older waiting job for this key is dropped, and one running under it is broken off, so
    // only the newest options are sampled.
    std::erase_if(shared_->waiting, [key](const Shared::Request& r) { return r.key == key; });
    if (shared_->runningKey == key)
        shared_->breakOffRunning = true;
    shared_->waiting.push_back({key, tag, source, options, keptStartUs, keptUs});
    shared_->wake.notify_all();
}

void TSizeSampler::cancel(int64_t key)
{
    std::lock_guard lock(shared_->mutex);
    std::erase_if(shared_->waiting, [key](const Shared::Request& r) { return r.key == key; });
    if (shared_->runningKey == key)
        shared_->breakOffRunning = true;
}

size_t TSizeSampler::pending() const
{
    std::lock_guard lock(shared_->mutex);
    // A running job counts only while it is not broken off; two waiting and one running give 3.
    return shared_->waiting.size() + (shared_->runningKey != 0 && !shared_->breakOffRunning ? 1 : 0);
}

} // namespace zemlo::media
