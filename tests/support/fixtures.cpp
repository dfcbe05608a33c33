/*
 * Builds test media and text files once in a shared fixture folder and hands out their paths, and
 * provides helpers to run shell commands and make temporary folders. makeFixture and textFixture
 * return an existing file as it is. Otherwise they write under a name carrying the process id and
 * then rename it into place. Media comes from ffmpeg, run through runCommand with the output path
 * quoted by shellQuote. multiTrackClip first makes its subtitle and chapter inputs the same way.
 * TempDir picks a random name under the system temporary folder and removes the whole tree when
 * destroyed.
 */
#include "support/fixtures.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace zemlo::test {

fs::path fixtureDir()
{
    // The folder comes from the ZEMLO_FIXTURE_DIR macro. create_directories returns false without
    // throwing when the folder already exists.
    fs::path dir = ZEMLO_FIXTURE_DIR;
    fs::create_directories(dir);
    return dir;
}

std::filesystem::path copyTo(const std::filesystem::path& source, const std::filesystem::path& folder,
                             const std::string& name)
{
    std::filesystem::create_directories(folder);
    const std::filesystem::path target = folder / name;
    // copy_file throws on failure, so the caller gets a path only if the copy exists.
    std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing);
    return target;
}

// An embedded quote becomes '\'', which closes the quote, adds an escaped quote and reopens it:
// it's becomes 'it'\''s'.
std::string shellQuote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

CommandResult runCommand(const std::string& shellCommand)
{
    CommandResult result;
    // Redirecting stderr into the pipe captures ffmpeg's error text in output.
    FILE* pipe = popen((shellCommand + " 2>&1").c_str(), "r");
    // If popen fails, the result keeps exitCode -1 and an empty output.
    if (!pipe)
        return result;
    std::array<char, 4096> buffer{};
    size_t n = 0;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        result.output.append(buffer.data(), n);
    const int status = pclose(pipe);
    // A command ended by a signal also reports -1.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

fs::path makeFixture(const std::string& name, const std::string& ffmpegArgs)
{
    const fs::path target = fixtureDir() / name;
    // An existing file is reused without checking its contents, so changing the arguments for a
    // name only takes effect once the old file is deleted.
    if (fs::exists(target))
        return target;
    // Build under a private name, then rename: a concurrent reader never sees half a file.
    const fs::path partial = fixtureDir() / ("tmp" + std::to_string(getpid()) + "_" + name);
    const auto result = runCommand("ffmpeg -y -hide_banner -loglevel error -nostdin " + ffmpegArgs + " " +
                                   shellQuote(partial.string()));
    // Both the exit code and the file's existence are checked. remove does nothing when no partial
    // file was written.
    if (result.exitCode != 0 || !fs::exists(partial)) {
        fs::remove(partial);
        throw std::runtime_error("could not make fixture " + name + ": " + result.output);
    }
    // The partial file is in the same folder, so the rename replaces the target in a single step.
    fs::rename(partial, target);
    return target;
}

fs::path standardClip()
{
    return makeFixture("clip_320x240_25.mp4",
                       "-f lavfi -i testsrc=size=320x240:rate=25:duration=2 "
                       "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=2 "
                       "-ac 2 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -shortest");
}

fs::path audioClip()
{
    return makeFixture("tone_44100.mp3",
                       "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=2 -ac 2 -c:a libmp3lame");
}

namespace {

// fixtureDir()/name holding `text`, written once like the media fixtures.
fs::path textFixture(const std::string& name, const std::string& text)
{
    const fs::path target = fixtureDir() / name;
    if (fs::exists(target))
        return target;
    const fs::path partial = fixtureDir() / ("tmp" + std::to_string(getpid()) + "_" + name);
    {
        FILE* file = std::fopen(partial.c_str(), "wb");
        // A short write counts as a failure, the same as a file that could not be opened.
        if (!file || std::fwrite(text.data(), 1, text.size(), file) != text.size()) {
            if (file)
                std::fclose(file);
            throw std::runtime_error("could not write fixture " + name);
        }
        std::fclose(file);
    }
    fs::rename(partial, target);
    return target;
}

} // namespace

fs::path multiTrackClip()
{
    // The two cues run 0.2–0.9 s and 1.0–1.8 s, both inside the 2 s clip.
    const fs::path subtitles = textFixture("tracks.srt", "1\n00:00:00,200 --> 00:00:00,900\nHello\n\n"
                                                         "2\n00:00:01,000 --> 00:00:01,800\nWorld\n");
    // With a 1/1000 timebase the chapters are 0–1000 ms and 1000–2000 ms, two 1-second chapters.
    const fs::path chapters = textFixture("tracks_chapters.txt", ";FFMETADATA1\n"
                                                                 "[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=1000\ntitle=Opening\n"
                                                                 "[CHAPTER]\nTIMEBASE=1/1000\nSTART=1000\nEND=2000\ntitle=Ending\n");
    // Inputs are numbered in order: 0 video, 1 the 440 Hz tone, 2 the 880 Hz tone, 3 subtitles, 4
    // chapters. The -map and -map_chapters options refer to these numbers.
    return makeFixture(
        "tracks_2audio_srt.mkv",
        "-f lavfi -i testsrc=size=320x240:rate=25:duration=2 "
        "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=2 "
        "-f lavfi -i sine=frequency=880:sample_rate=48000:duration=2 "
        "-i " + shellQuote(subtitles.string()) + " -f ffmetadata -i " + shellQuote(chapters.string()) +
        " -map 0:v -map 1:a -map 2:a -map 3:s -map_chapters 4"
        " -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -ac:a:0 2 -ac:a:1 1 -c:s srt"
        " -disposition:a:0 default -disposition:a:1 0"
        " -metadata title='Two Tracks' -metadata artist='Test Artist' -metadata album='Test Album'"
        " -metadata date=2024 -metadata comment='made for tests' -metadata creation_time=2024-05-01T10:00:00Z"
        " -metadata:s:a:0 language=eng -metadata:s:a:0 title='Main mix'"
        " -metadata:s:a:1 language=jpn -metadata:s:a:1 title='Commentary'"
        " -metadata:s:s:0 language=chi -t 2");
}

TempDir::TempDir()
{
    std::random_device rd;
    // create_directory returns false when the name exists, so a collision tries a new random name,
    // up to 100 times.
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path candidate = fs::temp_directory_path() / ("zemlo-test-" + std::to_string(rd()));
        if (fs::create_directory(candidate)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("could not create a temporary folder");
}

TempDir::~TempDir()
{
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing if removal fails.
    fs::remove_all(path_, ec);
}

} // namespace zemlo::test
