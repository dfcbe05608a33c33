#pragma once
// Test media is generated with the ffmpeg program into the build tree on first use and reused
// afterwards; nothing binary is committed.

#include <filesystem>
#include <string>

namespace zemlo::test {

std::filesystem::path fixtureDir();

// Returns fixtureDir()/name, creating it first with
//   ffmpeg -y -hide_banner -loglevel error <ffmpegArgs> <file>
// when it does not exist. Safe when several test programs ask for the same file at once.
std::filesystem::path makeFixture(const std::string& name, const std::string& ffmpegArgs);

// A 2-second 320x240 25 fps H.264 clip with 44.1 kHz stereo AAC audio.
std::filesystem::path standardClip();
// A 2-second 44.1 kHz stereo MP3 without video.
std::filesystem::path audioClip();

// A 2-second 320x240 MKV with two AAC audio streams (stereo 44.1 kHz "eng", the default, and mono
// 48 kHz "jpn", each with a title), an SRT subtitle stream ("chi"), container tags (title, artist,
// album, date, comment, creation_time) and two chapters.
std::filesystem::path multiTrackClip();

struct CommandResult {
    int exitCode = -1;
    std::string output; // stdout and stderr together
};
CommandResult runCommand(const std::string& shellCommand);

// Copies source into folder (made when missing) under name, replacing a file there; the copy's path.
std::filesystem::path copyTo(const std::filesystem::path& source, const std::filesystem::path& folder,
                             const std::string& name);

// Single-quotes a path or word for /bin/sh.
std::string shellQuote(const std::string& text);

// A fresh empty folder removed with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace zemlo::test
