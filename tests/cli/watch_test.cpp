// zemlo-cli watch run as a user runs it: files arriving slowly, by rename, a file that is no
// media, and the watch stopped with TERM in the middle of a conversion and started again.

#include "cli/json_reader.h"
#include "media/output_probe.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zemlo::test::Json;
using zemlo::test::TempDir;

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done())
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return done();
}

// One zemlo-cli watch in the background, its standard output in a file.
class WatchProcess {
public:
    WatchProcess(const std::vector<std::string>& args, const fs::path& output, const fs::path& errors)
        : output_(output)
    {
        std::vector<std::string> words{std::getenv("ZEMLO_CLI"), "watch"};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~WatchProcess()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool started() const { return pid_ > 0; }

    // The complete JSON lines written so far.
    std::vector<Json> lines() const
    {
        std::string text = readFile(output_);
        text.erase(text.find_last_of('\n') == std::string::npos ? 0 : text.find_last_of('\n') + 1);
        return zemlo::test::jsonLines(text);
    }

    // Sends TERM and waits for the end; the exit status, or -1 when it did not end in time.
    int terminate()
    {
        ::kill(pid_, SIGTERM);
        int status = 0;
        const bool ended = waitFor([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, 30s);
        if (!ended)
            return -1;
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    fs::path output_;
    pid_t pid_ = -1;
};

int countStatus(const std::vector<Json>& lines, const std::string& inputEnd, const std::string& status)
{
    int n = 0;
    for (const Json& line : lines) {
        if (line["status"].text() == status && line["input"].text().ends_with(inputEnd))
            ++n;
    }
    return n;
}

double durationOf(const fs::path& file)
{
    const auto probed = zemlo::test::probeOutput(file.string());
    return probed.ok ? std::atof(probed.format.at("duration").c_str()) : -1;
}

std::vector<std::string> partFiles(const fs::path& folder)
{
    std::vector<std::string> parts;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(folder, ec)) {
        if (e.path().extension() == ".part")
            parts.push_back(e.path().string());
    }
    return parts;
}

TEST(Watch, ConvertsEachArrivedFileOnceThroughSlowCopiesRenamesBadFilesAndARestart)
{
    TempDir dir;
    const fs::path in = dir.path() / "in";
    const fs::path out = dir.path() / "out";
    const fs::path done = dir.path() / "done";
    fs::create_directories(in / "sub");
    // Long enough that the stop below finds it being converted.
    const fs::path longClip = zemlo::test::makeFixture(
        "watch_long_clip.mp4", "-f lavfi -i testsrc=size=320x240:rate=25:duration=6 "
                               "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=6 "
                               "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -shortest");
    const fs::path tone = zemlo::test::audioClip();
    fs::copy_file(tone, in / "a.mp3");
    fs::copy_file(longClip, in / "big.mp4");
    std::ofstream(in / "sub" / "notmedia.mp4") << "this is no video\n";

    const std::vector<std::string> args{in.string(), "-p", "2702", "-o", out.string(), "--keep-tree",
                                        "--done-dir", done.string(), "--json", "--settle", "800"};
    const fs::path firstOut = dir.path() / "first.jsonl";
    const fs::path secondOut = dir.path() / "second.jsonl";
    const fs::path errors = dir.path() / "errors.txt";

    // First run: the files already there are taken; TERM comes while big.mp4 is being converted.
    {
        WatchProcess watch(args, firstOut, errors);
        ASSERT_TRUE(watch.started());
        ASSERT_TRUE(waitFor([&] { return countStatus(watch.lines(), "a.mp3", "ok") == 1 && !partFiles(out).empty(); },
                            120s))
            << readFile(firstOut) << readFile(errors);
        EXPECT_EQ(watch.terminate(), 0) << readFile(errors);
        EXPECT_TRUE(partFiles(out).empty()) << "a stopped conversion left its partial output";
        const auto lines = watch.lines();
        EXPECT_EQ(countStatus(lines, "big.mp4", "stopped"), 1) << readFile(firstOut);
        EXPECT_FALSE(fs::exists(out / "big.mkv"));
    }
    EXPECT_TRUE(fs::exists(done / "a.mp3"));
    EXPECT_FALSE(fs::exists(in / "a.mp3"));

    // Second run: big.mp4 again, the bad file, a copy written in parts, each closing the file and
    // each coming before the settle time is up, and a file renamed in from a hidden name.
    WatchProcess watch(args, secondOut, errors);
    ASSERT_TRUE(watch.started());
    // The copies below come while the watch is idle, looking at the folder.
    ASSERT_TRUE(waitFor([&] {
        const auto lines = watch.lines();
        return countStatus(lines, "big.mp4", "ok") == 1 && countStatus(lines, "notmedia.mp4", "failed") == 1;
    }, 120s)) << readFile(secondOut) << readFile(errors);
    const std::string toneBytes = readFile(tone);
    const size_t parts = 6;
    for (size_t i = 0; i < parts; ++i) {
        const size_t from = toneBytes.size() * i / parts;
        const size_t to = toneBytes.size() * (i + 1) / parts;
        std::ofstream(in / "sub" / "slow.mp3", std::ios::binary | std::ios::app).write(toneBytes.data() + from,
                                                                                      static_cast<std::streamsize>(to - from));
        std::this_thread::sleep_for(400ms);
    }
    fs::copy_file(tone, in / ".incoming.mp3");
    std::this_thread::sleep_for(1200ms); // longer than the settle time: a hidden name is never taken
    fs::rename(in / ".incoming.mp3", in / "sub" / "renamed.mp3");

    const auto allEnded = [&] {
        const auto lines = watch.lines();
        return countStatus(lines, "big.mp4", "ok") == 1 && countStatus(lines, "notmedia.mp4", "failed") == 1 &&
               countStatus(lines, "slow.mp3", "ok") == 1 && countStatus(lines, "renamed.mp3", "ok") == 1;
    };
    ASSERT_TRUE(waitFor(allEnded, 180s)) << readFile(secondOut) << readFile(errors);
    // A failed file is not tried again while it stays as it is.
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(watch.terminate(), 0) << readFile(errors);

    const auto second = watch.lines();
    EXPECT_EQ(second.size(), 4u) << readFile(secondOut);
    EXPECT_EQ(countStatus(second, "a.mp3", "ok"), 0) << "converted twice across the restart";
    for (const Json& line : second) {
        if (line["status"].text() == "failed") {
            EXPECT_NE(line["reason"].text(), "");
        }
    }

    // Each output once, whole, where --keep-tree puts it; the sources moved to the done folder.
    std::vector<std::string> outputs;
    for (const auto& e : fs::recursive_directory_iterator(out)) {
        if (e.is_regular_file())
            outputs.push_back(e.path().lexically_relative(out).string());
    }
    std::sort(outputs.begin(), outputs.end());
    EXPECT_EQ(outputs, (std::vector<std::string>{".zemlo-watch.json", "a.mkv", "big.mkv", "sub/renamed.mkv",
                                                 "sub/slow.mkv"}));
    const double toneSeconds = durationOf(tone);
    for (const char* name : {"a.mkv", "sub/slow.mkv", "sub/renamed.mkv"})
        EXPECT_NEAR(durationOf(out / name), toneSeconds, 0.15) << name << ": not converted from the whole source";
    EXPECT_NEAR(durationOf(out / "big.mkv"), durationOf(longClip), 0.15);
    for (const char* name : {"a.mp3", "big.mp4", "sub/slow.mp3", "sub/renamed.mp3"})
        EXPECT_TRUE(fs::exists(done / name)) << name;
    EXPECT_TRUE(fs::exists(in / "sub" / "notmedia.mp4")) << "a failed source stays where it is";
}

TEST(Watch, RefusesWhatItCannotWatch)
{
    TempDir dir;
    fs::create_directories(dir.path() / "in");
    fs::create_directories(dir.path() / "out");
    std::ofstream(dir.path() / "out" / ".zemlo-watch.json") << "{\"files\": [ {\"path\": ";
    const std::string cli = zemlo::test::shellQuote(std::getenv("ZEMLO_CLI"));
    const std::string in = zemlo::test::shellQuote((dir.path() / "in").string());
    const std::string out = zemlo::test::shellQuote((dir.path() / "out").string());
    struct Case {
        std::string args;
        int exitCode;
        std::string says;
    };
    const Case cases[] = {
        {in + " -o " + out, 2, "--preset"},
        {in + " -p 2702", 2, "--output-dir"},
        {zemlo::test::shellQuote((dir.path() / "missing").string()) + " -p 2702 -o " + out, 2, "does not exist"},
        {in + " -p 2702 -o " + out + " --settle 5", 2, "--settle"},
        {in + " -p 2702 -o " + out + " --done-dir " + in, 2, "--done-dir"},
        // A damaged state file would have every file converted again: refused instead.
        {in + " -p 2702 -o " + out, 1, "not a watch state file"},
    };
    for (const Case& c : cases) {
        const auto r = zemlo::test::runCommand("timeout 20 " + cli + " watch " + c.args + " 2>&1");
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args << "\n" << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << c.args << "\n" << r.output;
    }
}

} // namespace
