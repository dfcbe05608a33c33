#pragma once
// A job's expected output size, as the list's 预计大小 column and zemlo-cli's dry run show it.

#include "jobs/job_list.h"
#include "jobs/job_resolution.h"

#include <cstdint>
#include <map>
#include <string>

namespace zemlo::jobs {

// What a sample of the job depends on: the source and its resolved settings apart from the
// output's name. Empty when the job names no preset.
std::string SampleTag(const Job& job, const KeepChoices& keep = {});

// Output rates measured by encoding samples, by job, each with the tag of the settings it was
// measured with; a rate whose tag no longer matches its job is stale.
class SampledRates {
public:
    struct Sample {
        std::string tag;
        double bytesPerSecond = -1; // -1: the sample could not be encoded
    };
    void set(JobId id, const std::string& tag, double bytesPerSecond) { samples_[id] = {tag, bytesPerSecond}; }
    void forget(JobId id) { samples_.erase(id); }
    void clear() { samples_.clear(); }
    // The job's sample when it was taken with the job's current settings.
    const Sample* fresh(const Job& job, const KeepChoices& keep = {}) const;

private:
    std::map<JobId, Sample> samples_;
};

struct JobEstimate {
    int64_t bytes = -1;         // -1: not known (yet)
    bool needsSample = false;   // only a sample tells; `bytes` is set once a fresh one is held
    bool sampled = false;       // `bytes` comes from a sample
    bool sampleFailed = false;  // the job's settings could not be sampled
};

// `sourceHasAudio` false: the output gets no sound, whatever the preset's audio rate.
JobEstimate EstimateJobSize(const Job& job, const SampledRates* sampled = nullptr, const KeepChoices& keep = {},
                            bool sourceHasAudio = true);

// The first kept microsecond of the source.
int64_t KeptStartUs(const Job& job);

} // namespace zemlo::jobs
