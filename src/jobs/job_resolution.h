#pragma once
// The one way a job becomes the converter's output options, and how its output file is named.
// The window's add and start and zemlo-cli's convert all go through here.

#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "jobs/job_list.h"
#include "media/records.h"

namespace zemlo::jobs {

// What a conversion keeps of its source besides the converted picture and best sound: one choice
// for the whole batch (the options dialog's boxes, zemlo-cli's --no-metadata and --all-streams).
struct KeepChoices {
    bool metadata = true;
    bool allStreams = false;

    bool operator==(const KeepChoices&) const = default;
};

// Output options for the job's preset and choices; FileName is the output folder joined with the
// job's output name; TimeStart and TimeLength carry the job's trim. Throws std::invalid_argument
// when the job's settings name no preset.
media::TOutputOptions ResolveJob(const Job& job, const std::string& outputFolder, const KeepChoices& keep = {});

// The name a source's output gets under a preset: its file name with the preset's extension.
std::string DefaultOutputName(const std::string& source, int presetCode);

std::string JoinPath(const std::string& folder, const std::string& name);

struct NamePolicy {
    std::string folder;
    bool overwrite = false; // replace existing files, never a source or another job's output
    bool skipExisting = false; // an existing file (not a source) keeps the name: the job is left
};

// `wanted`, or the first of stem_1.ext, stem_2.ext, ... that names no other job's output, neither
// the job's own source nor any other of the list, and, unless overwriting, no existing file. The
// job may be one about to be added (id 0). Names are cut to what the folder's file system takes
// (whole characters of the stem go, the extension stays). When no name can be examined in the
// folder, or none is free up to the last number tried, the wanted name (cut to fit) comes back,
// and the conversion fails with the reason.
std::string FreeOutputName(const JobList& list, const Job& job, const std::string& wanted, const NamePolicy& policy);

// Gives every job, in list order, a name free at this moment; renames the jobs whose name was
// taken meanwhile (a file that appeared, another folder, an earlier run's output). With `only`,
// just the jobs it accepts are named, against the names of all the others.
void AssignFreeNames(JobList& list, const NamePolicy& policy, const std::function<bool(const Job&)>& only = {});

} // namespace zemlo::jobs

namespace zemlo::jobs {

// One field of output options: text as it is, whole numbers, fractions and truth values apart.
struct OptionField {
    std::string name;
    std::variant<std::string, int64_t, double, bool> value;
};

// Every field of output options that a conversion reads, in a fixed order.
std::vector<OptionField> OptionFields(const media::TOutputOptions& options);

// A field's value as text: words as they are, numbers in decimal, truth values as true or false
// (which is also how JSON writes numbers and truth values).
std::string OptionValueText(const OptionField& field);

// The same, one "Name=value" per line: what zemlo-cli's dry run prints, and what two ways of
// preparing a file compare by.
std::string DescribeOptions(const media::TOutputOptions& options);

} // namespace zemlo::jobs
