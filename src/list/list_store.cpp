/*
 * Converts the job list to and from an indented JSON document holding a version number and a jobs
 * array, writes files so that the path holds either the old content or the new, and keeps the
 * saved list in step with the job list. ListStore::load deletes temporaries left by dead writers,
 * parses the file and moves aside one that cannot be read. ListStore::save serialises the jobs and
 * writes only when the text differs from the last text it wrote. ListAutoSave observes the job
 * list, starts a single-shot timer on a change and saves when it fires.
 */
#include "list/list_store.h"

#include "list/path_bytes.h"
#include "jobs/deinterlace_choice.h"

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
#include <csignal>
#include <fcntl.h>
#include <limits>
#include <unistd.h>

namespace zemlo::list {

namespace {

// parseJobs accepts only this version; a missing or non-numeric version reads as -1 and is
// refused.
constexpr int FormatVersion = 1;

// Indexed in the order of settings.choices; jobObject and readJob both walk the two by position.
constexpr std::array<const char*, catalogue::kOptionKindCount> ChoiceKeys = {
    "resolution", "videoBitrate", "frameRate", "audioBitrate", "sampleRate", "aspect"}; // by OptionKind

struct StateName {
    jobs::JobState state;
    const char* name;
};
// Written and read through the same table, so a state's name is the same in both directions.
constexpr std::array<StateName, 7> StateNames = {{
    {jobs::JobState::Waiting, "waiting"},
    {jobs::JobState::Running, "running"},
    {jobs::JobState::Paused, "paused"},
    {jobs::JobState::Done, "done"},
    {jobs::JobState::Failed, "failed"},
    {jobs::JobState::Stopped, "stopped"},
    {jobs::JobState::Skipped, "skipped"},
}};

QString str(const std::string& text)
{
    return QString::fromStdString(text);
}

// A JSON number that is a whole number an int64 can hold (a cast of any other is undefined).
bool wholeNumber(const QJsonValue& v, std::int64_t& out)
{
    // Only JSON numbers qualify; a string, null or missing value fails.
    if (!v.isDouble())
        return false;
    const double d = v.toDouble();
    // The upper bound is exclusive because 2^63 itself does not fit; for example 3.0 gives 3 while
    // 3.5 fails as not whole.
    constexpr double Limit = 9223372036854775808.0; // 2^63
    if (!std::isfinite(d) || d < -Limit || d >= Limit || d != std::trunc(d))
        return false;
    out = static_cast<std::int64_t>(d);
    return true;
}

// A name is kept as text; one that is not UTF-8 also as "<field>Bytes", base64 of its bytes, so
// that it comes back byte for byte (the text is then only for people reading the file).
void insertName(QJsonObject& o, const char* field, const std::string& bytes)
{
    const QByteArray raw = QByteArray::fromStdString(bytes);
    // fromUtf8 replaces bytes that are not valid UTF-8, so this text alone could not restore such
    // a name.
    o.insert(QLatin1String(field), QString::fromUtf8(raw));
    if (!isValidUtf8(raw))
        o.insert(QLatin1String(field) + QStringLiteral("Bytes"), QString::fromLatin1(raw.toBase64()));
}

QJsonObject jobObject(const jobs::Job& job)
{
    QJsonObject choices;
    for (size_t i = 0; i < ChoiceKeys.size(); ++i) {
        const auto& choice = job.settings.choices[i];
        // An unset choice is written as JSON null, which readJob skips and leaves unset.
        choices.insert(QLatin1String(ChoiceKeys[i]), choice ? QJsonValue(str(*choice)) : QJsonValue());
    }
    // A state missing from StateNames is written as "waiting".
    const char* state = "waiting";
    for (const StateName& s : StateNames)
        if (s.state == job.state)
            state = s.name;
    QJsonObject o;
    insertName(o, "source", job.source);
    // JSON numbers are doubles, so the int64 fields are cast on the way out and checked as whole
    // numbers by wholeNumber on the way in.
    o.insert(QStringLiteral("durationUs"), static_cast<double>(job.durationUs));
    o.insert(QStringLiteral("sizeBytes"), static_cast<double>(job.sizeBytes));
    o.insert(QStringLiteral("preset"), job.settings.presetCode);
    o.insert(QStringLiteral("choices"), choices);
    insertName(o, "outputName", job.outputName);
    insertName(o, "wantedName", job.wantedName);
    // Empty optional names are left out; readJob then leaves those fields empty.
    if (!job.baseFolder.empty())
        insertName(o, "baseFolder", job.baseFolder);
    o.insert(QStringLiteral("state"), QLatin1String(state));
    o.insert(QStringLiteral("reason"), str(job.reason));
    if (!job.writtenPath.empty())
        insertName(o, "writtenPath", job.writtenPath);
    if (job.trim.isSet()) {
        QJsonObject trim;
        // A negative start is written as 0 and a length of 0 or less as -1, matching what readJob
        // accepts: a start of 0 or more and a length above 0 or exactly -1.
        trim.insert(QStringLiteral("startUs"), static_cast<double>(std::max<std::int64_t>(0, job.trim.startUs)));
        trim.insert(QStringLiteral("lengthUs"), static_cast<double>(job.trim.lengthUs > 0 ? job.trim.lengthUs : -1));
        o.insert(QStringLiteral("trim"), trim);
    }
    if (job.deinterlace != media::TDeinterlaceMode::dmAuto)
        o.insert(QStringLiteral("deinterlace"), QLatin1String(jobs::DeinterlaceWord(job.deinterlace).data()));
    return o;
}

// Reads one saved job; false (with `error` set) when any field is missing or of the wrong kind.
bool readJob(const QJsonObject& o, jobs::Job& job, QString& error)
{
    // fail returns false, so each check can end readJob with return fail(name).
    auto fail = [&](const char* field) {
        error = QStringLiteral("field \"%1\" missing or wrong").arg(QLatin1String(field));
        return false;
    };
    // A missing optional field keeps out as it was; a present one must be a string, and a valid
    // "<field>Bytes" companion replaces that text with the exact original bytes.
    auto text = [&](const char* field, std::string& out, bool required) {
        const QJsonValue v = o.value(QLatin1String(field));
        if (v.isUndefined() && !required)
            return true;
        if (!v.isString())
            return false;
        out = v.toString().toStdString();
        const QJsonValue bytes = o.value(QLatin1String(field) + QStringLiteral("Bytes"));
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
    };
    // A missing number keeps the job's default value; a present one must pass wholeNumber.
    auto integer = [&](const char* field, std::int64_t& out) {
        const QJsonValue v = o.value(QLatin1String(field));
        if (v.isUndefined())
            return true;
        return wholeNumber(v, out);
    };

    // source is the only name that must be present and also not empty.
    if (!text("source", job.source, true) || job.source.empty())
        return fail("source");
    const QJsonValue preset = o.value(QStringLiteral("preset"));
    // The preset must be a number that toInt returns unchanged: 7 passes, while 7.5 and numbers
    // beyond int range fail.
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
    // A list without wantedName takes the output name as the wanted one.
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
            // A missing or null choice stays unset rather than failing.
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
        // For example {"startUs": 0, "lengthUs": 0} fails, while {"startUs": 0, "lengthUs": -1}
        // loads.
        if (!trim.isObject() || !wholeNumber(start, startUs) || !wholeNumber(length, lengthUs) || startUs < 0 ||
            (lengthUs <= 0 && lengthUs != -1))
            return fail("trim");
        job.trim.startUs = startUs;
        job.trim.lengthUs = lengthUs;
    }

    // Lists saved before rows had the choice have none: automatic.
    const QJsonValue deinterlace = o.value(QStringLiteral("deinterlace"));
    if (!deinterlace.isUndefined()) {
        const auto mode = jobs::DeinterlaceOfWord(deinterlace.toString().toStdString());
        // The value must be a string that DeinterlaceOfWord knows.
        if (!deinterlace.isString() || !mode)
            return fail("deinterlace");
        job.deinterlace = *mode;
    }

    const QJsonValue state = o.value(QStringLiteral("state"));
    if (!state.isUndefined()) {
        bool known = false;
        for (const StateName& s : StateNames) {
            if (state.toString() == QLatin1String(s.name)) {
                job.state = s.state;
                known = true;
            }
        }
        // A state that is not a known name, including one that is not a string, fails the entry.
        if (!known)
            return fail("state");
    }
    // A batch does not survive the program: what was being converted waits for the next start.
    if (job.state == jobs::JobState::Running || job.state == jobs::JobState::Paused)
        job.state = jobs::JobState::Waiting;
    // Only failed rows keep their reason; every other state loads with none.
    if (job.state != jobs::JobState::Failed)
        job.reason.clear();
    return true;
}

QString errnoText(const char* step)
{
    // errno is read here, so this must be called before any call that may change it.
    return QStringLiteral("%1: %2").arg(QLatin1String(step), QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace

QByteArray serializeJobs(const std::vector<jobs::Job>& jobs)
{
    QJsonArray list;
    for (const jobs::Job& job : jobs)
        list.append(jobObject(job));
    QJsonObject root;
    root.insert(QStringLiteral("version"), FormatVersion);
    root.insert(QStringLiteral("jobs"), list);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

ParsedList parseJobs(const QByteArray& text)
{
    ParsedList result;
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(text, &parseError);
    // Text that is not JSON gives a null document; the parser's message is returned with ok still
    // false.
    if (doc.isNull()) {
        result.error = parseError.errorString();
        return result;
    }
    const QJsonObject root = doc.object();
    if (!doc.isObject() || root.value(QStringLiteral("version")).toInt(-1) != FormatVersion ||
        !root.value(QStringLiteral("jobs")).isArray()) {
        result.error = QStringLiteral("not a saved list of this version");
        return result;
    }
    const QJsonArray list = root.value(QStringLiteral("jobs")).toArray();
    for (qsizetype i = 0; i < list.size(); ++i) {
        jobs::Job job;
        QString error;
        // One bad entry rejects the whole list: the jobs are cleared and the error counts entries
        // from 1, as in "entry 3: field "preset" missing or wrong".
        if (!list.at(i).isObject() || !readJob(list.at(i).toObject(), job, error)) {
            result.jobs.clear();
            result.error = QStringLiteral("entry %1: %2").arg(i + 1).arg(error.isEmpty() ? QStringLiteral("not an object") : error);
            return result;
        }
        result.jobs.push_back(std::move(job));
    }
    result.ok = true;
    return result;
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
    // The folder is created if needed; the temporary lives in it, so the final rename stays within
    // one filesystem.
    if (!QDir().mkpath(folder))
        return fail(QStringLiteral("cannot create folder %1").arg(folder));

    // One writer per process (the UI thread), so the process id keeps the name apart.
    const QByteArray temp = QFile::encodeName(path + QStringLiteral(".tmp-%1").arg(::getpid()));
    ::unlink(temp.constData()); // left by a process of the same id that died writing
    // O_EXCL refuses a file that still exists after the unlink instead of writing into it; 0666 is
    // then narrowed by the umask.
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return fail(errnoText("create temporary file"));
    // The error text is taken before close and unlink, which may change errno.
    auto abandon = [&](const char* step) {
        const QString why = errnoText(step);
        ::close(fd);
        ::unlink(temp.constData());
        return fail(why);
    };
    const char* p = data.constData();
    qsizetype left = data.size();
    // Loops over short writes and retries on EINTR; a write of 0 bytes counts as failure, so the
    // loop cannot spin.
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return abandon("write");
        p += n;
        left -= n;
    }
    // The data is on disk before the rename, so the path never names a file with missing content.
    if (::fsync(fd) != 0)
        return abandon("fsync");
    // A failing close abandons the file too; the descriptor is gone, so only the unlink remains.
    if (::close(fd) != 0) {
        const QString why = errnoText("close");
        ::unlink(temp.constData());
        return fail(why);
    }
    // rename replaces the old file in one step, so readers see the old list or the new one.
    if (::rename(temp.constData(), QFile::encodeName(path).constData()) != 0) {
        const QString why = errnoText("rename");
        ::unlink(temp.constData());
        return fail(why);
    }
    // The rename itself must reach the disk, or a power loss may bring back the old list.
    const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that cannot be opened is not reported: the data and the rename are already done.
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

static void removeStaleTemporaries(const QString& path)
{
    const QFileInfo target(path);
    const QString prefix = target.fileName() + QStringLiteral(".tmp-");
    // Hidden and System are included so the name filter alone decides which temporaries are seen.
    const QStringList names = target.dir().entryList({prefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        bool number = false;
        const qint64 pid = name.mid(prefix.size()).toLongLong(&number);
        // A suffix that is not a positive number fitting a pid is skipped, and so is this
        // process's own, which its next save removes.
        if (!number || pid <= 0 || pid == ::getpid() || pid > std::numeric_limits<pid_t>::max())
            continue;
        // Only a writer that is gone: a live one (ours of another window, or anyone's we may not
        // signal) may be about to rename it.
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)
            continue;
        ::unlink(QFile::encodeName(target.dir().filePath(name)).constData());
    }
}

ListStore::Loaded ListStore::load()
{
    Loaded loaded;
    // Left by a process killed while it saved; ours is cleared by the next save.
    removeStaleTemporaries(path_);
    QFile file(path_);
    // No file yields an empty list with damaged left false.
    if (!file.exists())
        return loaded;
    QByteArray text;
    if (file.open(QIODevice::ReadOnly))
        text = file.readAll();
    // A file that cannot be opened or read is treated as damaged, like one that does not parse.
    const bool readable = file.error() == QFileDevice::NoError;
    const QString readError = file.errorString();
    file.close();
    ParsedList parsed = readable ? parseJobs(text) : ParsedList{false, readError, {}};
    if (!parsed.ok) {
        loaded.damaged = true;
        loaded.error = parsed.error;
        // QFile::rename does not replace an existing file, so the older broken copy is removed
        // first; afterwards nothing is at path_ and the next save starts a new file.
        QFile::remove(brokenPath());
        QFile::rename(path_, brokenPath());
        return loaded;
    }
    loaded.jobs = std::move(parsed.jobs);
    return loaded;
}

bool ListStore::save(const std::vector<jobs::Job>& jobs, QString* error)
{
    QByteArray text = serializeJobs(jobs);
    // haveLast_ starts false and load does not set it, so the first save after start-up always
    // writes.
    if (haveLast_ && text == last_)
        return true;
    if (!writeFileAtomically(path_, text, error))
        return false;
    // last_ changes only after a successful write, so after a failure the next save writes again.
    last_ = std::move(text);
    haveLast_ = true;
    return true;
}

ListAutoSave::ListAutoSave(jobs::JobList& jobs, ListStore& store, QObject* parent)
    : QObject(parent)
    , jobs_(jobs)
    , store_(store)
{
    timer_.setSingleShot(true);
    timer_.setInterval(DelayMs);
    connect(&timer_, &QTimer::timeout, this, &ListAutoSave::flush);
    // Each observer callback only calls schedule, so any change to the list starts the timer.
    jobs_.addObserver(this);
}

ListAutoSave::~ListAutoSave()
{
    // A save still waiting on the timer is written at once, so changes within the last DelayMs
    // survive.
    jobs_.removeObserver(this);
    if (timer_.isActive())
        flush();
}

void ListAutoSave::schedule()
{
    // Not restarted by later changes: a batch's stream of changes still saves every DelayMs.
    if (!timer_.isActive())
        timer_.start();
}

void ListAutoSave::flush()
{
    // Stopping the timer first means a direct call is not followed by a second save when the timer
    // would have fired.
    timer_.stop();
    QString error;
    if (store_.save(jobs_.jobs(), &error)) {
        failing_ = false;
        return;
    }
    // saveFailed fires on the first failure after a success or at start; later failures stay quiet
    // until a save succeeds and clears failing_.
    if (!failing_)
        emit saveFailed(error);
    failing_ = true;
}

} // namespace zemlo::list
