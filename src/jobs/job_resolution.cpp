/*
 * Turns a job into converter output options and picks output file names that clash with nothing.
 * ResolveJob starts from the preset's options and lays the job's own choices, tools and trim over
 * them. Both name functions share freeName, which splits a wanted path into kept folders and a
 * file name, fits the name to the folder's length limit, and numbers it when examine finds it
 * taken. examine checks, in turn, names held by other rows, the file system, and under overwrite
 * or skip the sources of the list. OptionFields flattens options into typed name/value pairs that
 * OptionValueText and DescribeOptions turn into text.
 */
#include "jobs/job_resolution.h"

#include "catalogue/rules.h"
#include "media/free_name.h"
#include "jobs/deinterlace_choice.h"
#include "jobs/row_tools.h"

#include <sys/stat.h>

#include <filesystem>
#include <type_traits>

namespace zemlo::jobs {

namespace {

std::string fileNamePart(const std::string& path)
{
    // Only '/' separates: "dir/clip.mov" gives "clip.mov", and a path without a slash comes back
    // whole.
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// True when `source` is the very file at `path` (same device and inode, through links).
bool isFile(const struct stat& path, const std::string& source)
{
    // Uses stat, not lstat, so a link to the file matches too; a source that cannot be examined
    // never matches.
    struct stat info {};
    return ::stat(source.c_str(), &info) == 0 && info.st_dev == path.st_dev && info.st_ino == path.st_ino;
}

} // namespace

std::string JoinPath(const std::string& folder, const std::string& name)
{
    // An empty folder leaves the name relative, and a trailing slash is not doubled: ("out",
    // "a.mp4") and ("out/", "a.mp4") both give "out/a.mp4".
    if (folder.empty())
        return name;
    if (folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

media::TOutputOptions ResolveJob(const Job& job, const std::string& outputFolder, const KeepChoices& keep)
{
    // The preset's options come first and each later line overrides one field, so the job's own
    // choices win over the preset.
    media::TOutputOptions options = catalogue::ResolvePreset(job.settings);
    options.FileName = JoinPath(outputFolder, job.outputName);
    options.KeepMetadata = keep.metadata;
    options.AllStreams = keep.allStreams;
    options.Deinterlace = job.deinterlace;
    ApplyTools(job.tools, options);
    // A trim value of zero or below, such as the -1 an untrimmed length is saved as, leaves the
    // preset's start and length untouched.
    if (job.trim.startUs > 0)
        options.TimeStart = job.trim.startUs;
    if (job.trim.lengthUs > 0)
        options.TimeLength = job.trim.lengthUs;
    return options;
}

std::string DefaultOutputName(const std::string& source, int presetCode)
{
    // The extension is replaced on the bare file name, so the output never carries the source's
    // folders: "/in/clip.mov" with a preset whose extension is mp4 gives "clip.mp4".
    return catalogue::ChangeFileExt(fileNamePart(source), catalogue::PresetOutputExtension(presetCode));
}

namespace {

// `holders` is how many jobs, from the top of the list, hold their names against this one.
std::string freeName(const JobList& list, const Job& self, int holders, const std::string& wanted, const NamePolicy& policy)
{
    // Other rows win before the disk is looked at: a name held by one of the first `holders` rows,
    // other than the job's own row matched by id, is taken without touching the file system.
    const auto examine = [&](const std::string& name, int* errorNumber) {
        for (int i = 0; i < holders; ++i) {
            const Job& other = list.at(i);
            if (other.id != self.id && other.outputName == name)
                return media::NameState::Taken;
        }
        const std::string path = JoinPath(policy.folder, name);
        // lstat also sees a dangling link, which counts as taken; a name that cannot be examined
        // is never free.
        const media::NameState state = media::nameState(path, errorNumber);
        // Without overwrite or skip, an existing entry, and any answer other than Taken, including
        // one that could not be decided, stands as nameState gave it.
        if (state != media::NameState::Taken || !(policy.overwrite || policy.skipExisting))
            return state;
        struct stat existing {};
        // stat follows links, so under overwrite or skip a dangling link, or an entry stat cannot
        // read, counts as free.
        if (::stat(path.c_str(), &existing) != 0)
            return media::NameState::Free;
        // Overwriting replaces files, and skipping trusts them, never a source of the list.
        if (isFile(existing, self.source))
            return media::NameState::Taken;
        // Every job of the list is checked here, not only the first `holders`, since no row's
        // source may be replaced or trusted as output.
        for (const Job& job : list.jobs()) {
            if (isFile(existing, job.source))
                return media::NameState::Taken;
        }
        return media::NameState::Free;
    };
    // A kept tree's folders stay as they are; only the file's own name is cut and numbered.
    const size_t slash = wanted.find_last_of('/');
    // Example: "Season 1/ep.mkv" gives folders "Season 1/" and file "ep.mkv"; plain "ep.mkv" gives
    // no folders.
    const std::string folders = slash == std::string::npos ? std::string() : wanted.substr(0, slash + 1);
    const std::string file = wanted.substr(folders.size());
    const std::string folder = JoinPath(policy.folder.empty() ? "." : policy.folder, folders);
    std::error_code ec;
    // The length limit is read in the kept subfolder when it already exists as a directory,
    // otherwise in the output folder itself.
    const size_t limit = media::fileNameLimit(std::filesystem::is_directory(folder, ec) ? folder : policy.folder);
    const auto examineFile = [&](const std::string& name, int* errorNumber) { return examine(folders + name, errorNumber); };
    const std::string fitted = media::fitFileName(file, limit);
    int error = 0;
    const media::NameState state = examineFile(fitted, &error);
    if (state != media::NameState::Taken)
        return folders + fitted; // free, or nobody can tell: the conversion then fails with the reason
    // Numbering works on the fitted name within the same limit; an empty result means no numbered
    // name was free, and the fitted name is returned so the conversion fails with the reason.
    const media::NameSearch search = media::searchNumberedName(fitted, limit, examineFile);
    return folders + (search.name.empty() ? fitted : search.name);
}

} // namespace

std::string FreeOutputName(const JobList& list, const Job& job, const std::string& wanted, const NamePolicy& policy)
{
    // Every row of the list holds its name against the job, whatever its position.
    return freeName(list, job, list.size(), wanted, policy);
}

void AssignFreeNames(JobList& list, const NamePolicy& policy, const std::function<bool(const Job&)>& only)
{
    // Earlier rows keep their names; a later row whose name was taken meanwhile is named again
    // from the name it was given (clip.mp4, not clip_1_1.mp4). When only some rows are named,
    // every other row holds its name against them.
    for (int i = 0; i < list.size(); ++i) {
        const Job& job = list.at(i);
        if (only && !only(job))
            continue;
        // Without a filter, row i is checked only against rows 0..i-1, so the first row can clash
        // only with files on disk; with a filter, every row holds its name.
        const int holders = only ? list.size() : i;
        // A row whose current name is still free keeps it, even when it differs from its wanted
        // name.
        if (freeName(list, job, holders, job.outputName, policy) == job.outputName)
            continue;
        const std::string& wanted = job.wantedName.empty() ? job.outputName : job.wantedName;
        // The free name is searched from the wanted name, so renaming does not stack numbers; the
        // wanted name is handed to rename along with it.
        list.rename(job.id, freeName(list, job, holders, wanted, policy), wanted);
    }
}

} // namespace zemlo::jobs

namespace zemlo::jobs {

std::vector<OptionField> OptionFields(const media::TOutputOptions& o)
{
    std::vector<OptionField> fields;
    // Sorts each value into the variant by its type: text and truth values as they are, floating
    // values as double, everything else (integers and enums) cast to int64.
    const auto line = [&fields](const char* name, const auto& value) {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, bool>)
            fields.push_back({name, value});
        else if constexpr (std::is_floating_point_v<T>)
            fields.push_back({name, static_cast<double>(value)});
        else
            fields.push_back({name, static_cast<int64_t>(value)});
    };
    line("FileName", o.FileName);
    line("FileExt", o.FileExt);
    line("FileFormat", o.FileFormat);
    line("PacketSize", o.PacketSize);
    line("MuxRate", o.MuxRate);
    line("MuxDelay", o.MuxDelay);
    line("MuxPreload", o.MuxPreload);
    line("AudioCodec", o.AudioCodec);
    line("AudioPreset", o.AudioPreset);
    line("DisableAudio", o.DisableAudio);
    line("AudioVolume", o.AudioVolume);
    line("AudioChannels", o.AudioChannels);
    line("AudioSampleRate", o.AudioSampleRate);
    line("AudioBitrate", o.AudioBitrate);
    line("AudioBitRateTolerance", o.AudioBitRateTolerance);
    line("AudioSyncMethod", o.AudioSyncMethod);
    line("AudioTag", o.AudioTag);
    line("VideoCodec", o.VideoCodec);
    line("VideoPreset", o.VideoPreset);
    line("DisableVideo", o.DisableVideo);
    line("FrameRate", o.FrameRate);
    // Frame size, deinterlace mode and denoise level go in as text from text(), DeinterlaceWord
    // and DenoiseWord rather than as numbers.
    line("FrameSize", o.FrameSize.text());
    line("FrameAspectRatio", o.FrameAspectRatio);
    line("CropTop", o.CropTop);
    line("CropBottom", o.CropBottom);
    line("CropLeft", o.CropLeft);
    line("CropRight", o.CropRight);
    line("GroupPictureSize", o.GroupPictureSize);
    line("VideoBitrate", o.VideoBitrate);
    line("VideoQuality", o.VideoQuality);
    line("VideoMaxRate", o.VideoMaxRate);
    line("VideoMinRate", o.VideoMinRate);
    line("VideoBitRateTolerance", o.VideoBitRateTolerance);
    line("VideoBufSize", o.VideoBufSize);
    line("VideoSyncMethod", o.VideoSyncMethod);
    line("VideoTag", o.VideoTag);
    line("VideoFilters", o.VideoFilters);
    line("Deinterlace", std::string(DeinterlaceWord(o.Deinterlace)));
    line("CropAuto", o.CropAuto);
    line("Denoise", std::string(DenoiseWord(static_cast<DenoiseLevel>(o.Denoise))));
    line("BurnSubtitleStream", o.BurnSubtitleStream);
    line("BurnSubtitleFile", o.BurnSubtitleFile);
    // Cast first, so it is listed as a whole number whatever its stored type.
    line("LoudnessTarget", static_cast<int64_t>(o.LoudnessTarget));
    line("VideoLanguage", o.VideoLanguage);
    line("SubtitleCodec", o.SubtitleCodec);
    line("SubtitlePreset", o.SubtitlePreset);
    line("DisableSubtitle", o.DisableSubtitle);
    line("KeepMetadata", o.KeepMetadata);
    line("AllStreams", o.AllStreams);
    line("HardwareDevice", o.HardwareDevice);
    line("InputSync", o.InputSync);
    line("CopyTimestamp", o.CopyTimestamp);
    line("TimeStart", o.TimeStart);
    line("TimeLength", o.TimeLength);
    line("TargetType", static_cast<int>(o.TargetType));
    line("NormType", static_cast<int>(o.NormType));
    line("NormDefault", o.NormDefault);
    line("ExtOptions", o.ExtOptions);
    return fields;
}

std::string OptionValueText(const OptionField& field)
{
    // Alternatives are tried in the order string, bool, int64; whatever remains must be double.
    if (const auto* word = std::get_if<std::string>(&field.value))
        return *word;
    if (const auto* truth = std::get_if<bool>(&field.value))
        return *truth ? "true" : "false";
    if (const auto* whole = std::get_if<int64_t>(&field.value))
        return std::to_string(*whole);
    // std::to_string prints six decimals: a frame rate of 29.97 appears as "29.970000".
    return std::to_string(std::get<double>(field.value));
}

std::string DescribeOptions(const media::TOutputOptions& o)
{
    std::string text;
    for (const OptionField& field : OptionFields(o))
        text += field.name + '=' + OptionValueText(field) + '\n';
    return text;
}

} // namespace zemlo::jobs
