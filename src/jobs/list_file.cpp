/*
 * Saves the job list as a versioned JSON document, reads it back, and writes files so that a crash
 * leaves either the old or the new content. serializeJobs turns each Job into an object through
 * jobObject. parseJobs checks the document's shape and version, reads each entry with readJob,
 * which takes names through readName and tools through readTools, and drops the whole list at the
 * first bad entry. insertName and readName work as a pair, so names that are not UTF-8 come back
 * byte for byte. writeFileAtomically writes bytes to a path through a temporary file, fsync and
 * rename.
 */
#include "jobs/list_file.h"

#include "jobs/deinterlace_choice.h"
#include "jobs/row_tools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace zemlo::jobs {

namespace {

// Index i names choices[i] of a job's settings both when writing and when reading, so the order
// here must follow OptionKind.
constexpr std::array<const char*, catalogue::kOptionKindCount> ChoiceKeys = {
    "resolution", "videoBitrate", "frameRate", "audioBitrate", "sampleRate", "aspect"}; // by OptionKind

struct StateName {
    JobState state;
    const char* name;
};
// Maps states to their saved words both ways; a state missing from the table is written as
// "waiting", and an unknown word fails the entry.
constexpr std::array<StateName, 7> StateNames = {{
    {JobState::Waiting, "waiting"},
    {JobState::Running, "running"},
    {JobState::Paused, "paused"},
    {JobState::Done, "done"},
    {JobState::Failed, "failed"},
    {JobState::Stopped, "stopped"},
    {JobState::Skipped, "skipped"},
}};

QString str(const std::string& text)
{
    return QString::fromStdString(text);
}

// A JSON number that is a whole number an int64 can hold (a cast of any other is undefined).
bool wholeNumber(const QJsonValue& v, std::int64_t& out)
{
    if (!v.isDouble())
        return false;
    const double d = v.toDouble();
    // -2^63 is in range but 2^63 is not, hence d < -Limit and d >= Limit; 1.5, NaN and infinity
    // are refused too.
    constexpr double Limit = 9223372036854775808.0; // 2^63
    if (!std::isfinite(d) || d < -Limit || d >= Limit || d != std::trunc(d))
        return false;
    out = static_cast<std::int64_t>(d);
    return true;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool isValidUtf8(const QByteArray& bytes)
{
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        const unsigned char c = s[i];
        int length = 0;
        // The second byte's range is narrowed for four lead bytes: E0 from A0 (no overlong), ED up
        // to 9F (no surrogates), F0 from 90 (no overlong), F4 up to 8F (nothing past U+10FFFF).
        unsigned char low = 0x80, high = 0xBF; // the second byte's range
        if (c < 0x80)
            length = 1;
        else if (c >= 0xC2 && c <= 0xDF)
            length = 2;
        else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            if (c == 0xE0)
                low = 0xA0;
            if (c == 0xED)
                high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            if (c == 0xF0)
                low = 0x90;
            if (c == 0xF4)
                high = 0x8F;
        } else
            return false;
        // A sequence cut short by the end of the data is invalid.
        if (i + length > n)
            return false;
        for (int k = 1; k < length; ++k) {
            const unsigned char b = s[i + k];
            if (b < (k == 1 ? low : 0x80) || b > (k == 1 ? high : 0xBF))
                return false;
        }
        i += length;
    }
    return true;
}

// A name is kept as text; one that is not UTF-8 also as "<field>Bytes", base64 of its bytes, so
// that it comes back byte for byte (the text is then only for people reading the file).
void insertName(QJsonObject& o, const char* field, const std::string& bytes)
{
    const QByteArray raw = QByteArray::fromStdString(bytes);
    // fromUtf8 turns invalid bytes into replacement characters, so for such a name the text alone
    // loses bytes; the base64 copy keeps them.
    o.insert(QLatin1String(field), QString::fromUtf8(raw));
    if (!isValidUtf8(raw))
        o.insert(QLatin1String(field) + QStringLiteral("Bytes"), QString::fromLatin1(raw.toBase64()));
}

QJsonObject jobObject(const Job& job)
{
    QJsonObject choices;
    for (size_t i = 0; i < ChoiceKeys.size(); ++i) {
        const auto& choice = job.settings.choices[i];
        // An unset choice is written as null, which readJob reads back as unset.
        choices.insert(QLatin1String(ChoiceKeys[i]), choice ? QJsonValue(str(*choice)) : QJsonValue());
    }
    const char* state = "waiting";
    for (const StateName& s : StateNames)
        if (s.state == job.state)
            state = s.name;
    QJsonObject o;
    insertName(o, "source", job.source);
    // Written as doubles, the JSON number kind that wholeNumber in readJob reads back.
    o.insert(QStringLiteral("durationUs"), static_cast<double>(job.durationUs));
    o.insert(QStringLiteral("sizeBytes"), static_cast<double>(job.sizeBytes));
    o.insert(QStringLiteral("preset"), job.settings.presetCode);
    o.insert(QStringLiteral("choices"), choices);
    insertName(o, "outputName", job.outputName);
    // Written even when empty; readJob puts the output name in its place when it reads an empty
    // one.
    insertName(o, "wantedName", job.wantedName);
    if (!job.baseFolder.empty())
        insertName(o, "baseFolder", job.baseFolder);
    o.insert(QStringLiteral("state"), QLatin1String(state));
    o.insert(QStringLiteral("reason"), str(job.reason));
    if (!job.writtenPath.empty())
        insertName(o, "writtenPath", job.writtenPath);
    if (job.trim.isSet()) {
        QJsonObject trim;
        // A negative start is saved as 0 and a length that is not positive as -1, the only values
        // readJob accepts besides a positive length.
        trim.insert(QStringLiteral("startUs"), static_cast<double>(std::max<std::int64_t>(0, job.trim.startUs)));
        trim.insert(QStringLiteral("lengthUs"), static_cast<double>(job.trim.lengthUs > 0 ? job.trim.lengthUs : -1));
        o.insert(QStringLiteral("trim"), trim);
    }
    // Fields at their defaults are left out; when a key is missing, readJob leaves the job's field
    // as it is.
    if (job.deinterlace != media::TDeinterlaceMode::dmAuto)
        o.insert(QStringLiteral("deinterlace"), QLatin1String(DeinterlaceWord(job.deinterlace).data()));
    const jobs::PictureSoundTools& tools = job.tools;
    if (tools.crop != jobs::CropMode::None)
        o.insert(QStringLiteral("crop"), str(jobs::CropWord(tools)));
    if (tools.denoise != jobs::DenoiseLevel::None)
        o.insert(QStringLiteral("denoise"), QLatin1String(jobs::DenoiseWord(tools.denoise).data()));
    // A subtitle file wins over a stream number; only one of the two is written.
    if (!tools.burn.file.empty())
        insertName(o, "burnSubtitleFile", tools.burn.file);
    else if (tools.burn.stream >= 0)
        o.insert(QStringLiteral("burnSubtitleStream"), tools.burn.stream);
    if (tools.loudnessLufs != 0)
        o.insert(QStringLiteral("loudness"), tools.loudnessLufs);
    return o;
}

// The picture and sound tools of a saved job; lists saved before rows had them have none.
template <typename Text, typename Integer>
bool readTools(jobs::PictureSoundTools& tools, Text& text, Integer& integer, std::string& failed)
{
    auto fail = [&](const char* field) {
        failed = field;
        return false;
    };
    std::string word;
    // An absent or empty crop word leaves the crop as it is; any other word must be accepted by
    // SetCropFromWord.
    if (!text("crop", word, false) || (!word.empty() && !jobs::SetCropFromWord(tools, word)))
        return fail("crop");
    word.clear();
    if (!text("denoise", word, false))
        return fail("denoise");
    if (!word.empty()) {
        const auto level = jobs::DenoiseOfWord(word);
        if (!level)
            return fail("denoise");
        tools.denoise = *level;
    }
    if (!text("burnSubtitleFile", tools.burn.file, false))
        return fail("burnSubtitleFile");
    std::int64_t number = -1;
    // The stream defaults to -1 when absent and must lie in -1..9999; it is applied only when no
    // subtitle file was read, matching how jobObject writes one or the other.
    if (!integer("burnSubtitleStream", number) || number < -1 || number > 9999)
        return fail("burnSubtitleStream");
    if (tools.burn.file.empty())
        tools.burn.stream = static_cast<int>(number);
    number = 0;
    // Loudness 0 means off; any other whole number is checked as its decimal spelling, so -16 goes
    // to LoudnessOfWord as "-16".
    if (!integer("loudness", number) || (number != 0 && !jobs::LoudnessOfWord(std::to_string(number))))
        return fail("loudness");
    tools.loudnessLufs = static_cast<int>(number);
    return true;
}

// Reads a name written by insertName. False when it is missing (and required) or of the wrong kind.
bool readName(const QJsonObject& o, const char* field, std::string& out, bool required)
{
    const QJsonValue v = o.value(QLatin1String(field));
    // An absent optional field leaves `out` unchanged, so the caller's default survives.
    if (v.isUndefined() && !required)
        return true;
    if (!v.isString())
        return false;
    out = v.toString().toStdString();
    const QJsonValue bytes = o.value(QLatin1String(field) + QStringLiteral("Bytes"));
    // The Bytes twin, when present, replaces the text just read; malformed base64 fails the field
    // rather than falling back to the text.
    if (bytes.isUndefined())
        return true;
    if (!bytes.isString())
        return false;
    const auto decoded =
        QByteArray::fromBase64Encoding(bytes.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return false;
    out = decoded.decoded.toStdString();
    return true;
}

// Reads one saved job; false (with `error` set) when any field is missing or of the wrong kind.
bool readJob(const QJsonObject& o, Job& job, std::string& failed)
{
    auto fail = [&](const char* field) {
        failed = field;
        return false;
    };
    auto text = [&](const char* field, std::string& out, bool required) { return readName(o, field, out, required); };
    // An absent number leaves `out` as it was; a present one must pass wholeNumber.
    auto integer = [&](const char* field, std::int64_t& out) {
        const QJsonValue v = o.value(QLatin1String(field));
        if (v.isUndefined())
            return true;
        return wholeNumber(v, out);
    };

    if (!text("source", job.source, true) || job.source.empty())
        return fail("source");
    const QJsonValue preset = o.value(QStringLiteral("preset"));
    // The preset must be a number that equals its int conversion, so 3.5 fails.
    if (!preset.isDouble() || preset.toDouble() != static_cast<double>(preset.toInt()))
        return fail("preset");
    job.settings.presetCode = preset.toInt();
    if (!integer("durationUs", job.durationUs))
        return fail("durationUs");
    if (!integer("sizeBytes", job.sizeBytes))
        return fail("sizeBytes");
    if (!text("outputName", job.outputName, true))
        return fail("outputName");
    if (!text("wantedName", job.wantedName, false))
        return fail("wantedName");
    // An absent or empty wanted name becomes the output name, so later renames always start from a
    // known name.
    if (job.wantedName.empty())
        job.wantedName = job.outputName;
    if (!text("baseFolder", job.baseFolder, false))
        return fail("baseFolder");
    if (!text("reason", job.reason, false))
        return fail("reason");
    if (!text("writtenPath", job.writtenPath, false))
        return fail("writtenPath");

    const QJsonValue choices = o.value(QStringLiteral("choices"));
    if (!choices.isUndefined()) {
        if (!choices.isObject())
            return fail("choices");
        const QJsonObject c = choices.toObject();
        for (size_t i = 0; i < ChoiceKeys.size(); ++i) {
            const QJsonValue v = c.value(QLatin1String(ChoiceKeys[i]));
            // An absent or null choice stays unset; keys this table does not list are ignored.
            if (v.isUndefined() || v.isNull())
                continue;
            if (!v.isString())
                return fail(ChoiceKeys[i]);
            job.settings.choices[i] = v.toString().toStdString();
        }
    }

    // Lists saved before rows could be trimmed have no "trim": the whole source.
    const QJsonValue trim = o.value(QStringLiteral("trim"));
    if (!trim.isUndefined()) {
        const QJsonObject t = trim.toObject();
        const QJsonValue start = t.value(QStringLiteral("startUs"));
        const QJsonValue length = t.value(QStringLiteral("lengthUs"));
        std::int64_t startUs = 0;
        std::int64_t lengthUs = 0;
        // Both values are required inside trim: the start must be 0 or more, and the length
        // positive or -1, as jobObject writes them.
        if (!trim.isObject() || !wholeNumber(start, startUs) || !wholeNumber(length, lengthUs) || startUs < 0 ||
            (lengthUs <= 0 && lengthUs != -1))
            return fail("trim");
        job.trim.startUs = startUs;
        job.trim.lengthUs = lengthUs;
    }

    // Lists saved before rows had the choice have none: automatic.
    const QJsonValue deinterlace = o.value(QStringLiteral("deinterlace"));
    if (!deinterlace.isUndefined()) {
        const auto mode = DeinterlaceOfWord(deinterlace.toString().toStdString());
        if (!deinterlace.isString() || !mode)
            return fail("deinterlace");
        job.deinterlace = *mode;
    }
    // readTools uses the same text and integer readers, so the tools follow the same
    // absent-means-unchanged rule and report their own field names.
    if (!readTools(job.tools, text, integer, failed))
        return false;

    const QJsonValue state = o.value(QStringLiteral("state"));
    if (!state.isUndefined()) {
        bool known = false;
        for (const StateName& s : StateNames) {
            // Compared as text against every word in the table; a state that is not a string gives
            // empty text and so fails as unknown.
            if (state.toString() == QLatin1String(s.name)) {
                job.state = s.state;
                known = true;
            }
        }
        if (!known)
            return fail("state");
    }
    // A batch does not survive the program: what was being converted waits for the next start.
    if (job.state == JobState::Running || job.state == JobState::Paused)
        job.state = JobState::Waiting;
    // A reason is kept only for failed jobs.
    if (job.state != JobState::Failed)
        job.reason.clear();
    return true;
}

QString errnoText(const char* step)
{
    // Reads errno when called, so callers must take this text before close or unlink can change
    // errno.
    return QStringLiteral("%1: %2").arg(QLatin1String(step), QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace

QByteArray serializeJobs(const std::vector<Job>& jobs, const std::string& outputFolder)
{
    QJsonArray list;
    for (const Job& job : jobs)
        list.append(jobObject(job));
    QJsonObject root;
    root.insert(QStringLiteral("version"), ListFormatVersion);
    root.insert(QStringLiteral("jobs"), list);
    // An empty output folder is left out; when reading, readName then leaves the parsed folder as
    // it is.
    if (!outputFolder.empty())
        insertName(root, "outputFolder", outputFolder);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

ParsedList parseJobs(const QByteArray& text)
{
    ParsedList result;
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(text, &parseError);
    // Checks go from the broadest fault to the narrowest: unreadable JSON, then a document without
    // a version number or a jobs array, then a version mismatch, then each entry.
    if (doc.isNull()) {
        result.fault = ListFault::Damaged;
        result.error = parseError.errorString();
        return result;
    }
    const QJsonObject root = doc.object();
    const QJsonValue version = root.value(QStringLiteral("version"));
    if (!doc.isObject() || !version.isDouble() || !root.value(QStringLiteral("jobs")).isArray()) {
        result.fault = ListFault::Foreign;
        result.error = QStringLiteral("not a saved list");
        return result;
    }
    if (version.toDouble() != ListFormatVersion) {
        result.fault = ListFault::Version;
        const double claimed = version.toDouble();
        // The claimed version is kept as an int only when finite and small: 3 stays 3, while 1e20
        // or NaN is reported as 0.
        result.version = std::isfinite(claimed) && std::abs(claimed) < 1e9 ? static_cast<int>(claimed) : 0;
        result.error = QStringLiteral("a saved list of version %1, not %2").arg(claimed).arg(ListFormatVersion);
        return result;
    }
    const QJsonArray list = root.value(QStringLiteral("jobs")).toArray();
    for (qsizetype i = 0; i < list.size(); ++i) {
        Job job;
        std::string field;
        if (!list.at(i).isObject() || !readJob(list.at(i).toObject(), job, field)) {
            // One bad entry discards every job read so far, so the list loads whole or not at all;
            // the entry number is 1-based, and an empty field means the entry was not an object.
            result.jobs.clear();
            result.fault = ListFault::Entry;
            result.entry = static_cast<int>(i + 1);
            result.field = field;
            result.error = QStringLiteral("entry %1: %2")
                               .arg(i + 1)
                               .arg(field.empty() ? QStringLiteral("not an object")
                                                  : QStringLiteral("field \"%1\" missing or wrong").arg(QString::fromStdString(field)));
            return result;
        }
        result.jobs.push_back(std::move(job));
    }
    // A faulty outputFolder sets no entry number; ListFaultText words a fault with entry 0 as a
    // field of the file itself.
    if (!readName(root, "outputFolder", result.outputFolder, false)) {
        result.jobs.clear();
        result.outputFolder.clear();
        result.fault = ListFault::Entry;
        result.field = "outputFolder";
        result.error = QStringLiteral("field \"outputFolder\" wrong");
        return result;
    }
    result.ok = true;
    return result;
}

std::string ListFaultText(const ParsedList& parsed)
{
    switch (parsed.fault) {
    case ListFault::Damaged:
        return "the file is damaged or cut short (" + parsed.error.toStdString() + ")";
    case ListFault::Foreign:
        return "not a conversion list (no \"version\" and \"jobs\")";
    case ListFault::Version:
        return "a conversion list of format version " + std::to_string(parsed.version) + "; this program reads version " +
               std::to_string(ListFormatVersion);
    case ListFault::Entry:
        // Entry 0 is a field of the whole file; otherwise an empty field means the entry was not
        // an object.
        if (parsed.entry == 0)
            return "the field \"" + parsed.field + "\" is wrong";
        if (parsed.field.empty())
            return "entry " + std::to_string(parsed.entry) + " is not an object";
        return "entry " + std::to_string(parsed.entry) + ": the field \"" + parsed.field + "\" is missing or wrong";
    case ListFault::None: break;
    }
    return parsed.error.toStdString();
}

bool writeFileAtomically(const QString& path, const QByteArray& data, QString* error)
{
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    const QFileInfo target(path);
    const QString folder = target.absolutePath();
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(folder))
        return fail(QStringLiteral("cannot create folder %1").arg(folder));

    // One writer per process (the UI thread), so the process id keeps the name apart.
    const QByteArray temp = QFile::encodeName(path + QStringLiteral(".tmp-%1").arg(::getpid()));
    ::unlink(temp.constData()); // left by a process of the same id that died writing
    // O_EXCL refuses any file that reappeared at the temporary name after the unlink, so data goes
    // only into a file this call created.
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return fail(errnoText("create temporary file"));
    // The errno text is taken before close and unlink, which could overwrite errno, and the
    // temporary file is then removed so nothing is left behind.
    auto abandon = [&](const char* step) {
        const QString why = errnoText(step);
        ::close(fd);
        ::unlink(temp.constData());
        return fail(why);
    };
    const char* p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        // A write interrupted before writing anything is retried; a short write advances p and
        // loops for the rest.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return abandon("write");
        p += n;
        left -= n;
    }
    // The data must be on disk before the rename makes the path point at it, or a crash could
    // leave the new name with missing content.
    if (::fsync(fd) != 0)
        return abandon("fsync");
    if (::close(fd) != 0) {
        const QString why = errnoText("close");
        ::unlink(temp.constData());
        return fail(why);
    }
    // rename replaces the old file in one step, so readers see either the whole old list or the
    // whole new one.
    if (::rename(temp.constData(), QFile::encodeName(path).constData()) != 0) {
        const QString why = errnoText("rename");
        ::unlink(temp.constData());
        return fail(why);
    }
    // The rename itself must reach the disk, or a power loss may bring back the old list.
    const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The folder sync is best effort: failing to open or sync it does not fail the save.
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

} // namespace zemlo::jobs
