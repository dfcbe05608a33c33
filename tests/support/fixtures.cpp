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
    fs::path dir = ZEMLO_FIXTURE_DIR;
    fs::create_directories(dir);
    return dir;
}

std::filesystem::path copyTo(const std::filesystem::path& source, const std::filesystem::path& folder,
                             const std::string& name)
{
    std::filesystem::create_directories(folder);
    const std::filesystem::path target = folder / name;
    std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing);
    return target;
}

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
    FILE* pipe = popen((shellCommand + " 2>&1").c_str(), "r");
    if (!pipe)
        return result;
    std::array<char, 4096> buffer{};
    size_t n = 0;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        result.output.append(buffer.data(), n);
    const int status = pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

fs::path makeFixture(const std::string& name, const std::string& ffmpegArgs)
{
    const fs::path target = fixtureDir() / name;
    if (fs::exists(target))
        return target;
    // Build under a private name, then rename: a concurrent reader never sees half a file.
    const fs::path partial = fixtureDir() / ("tmp" + std::to_string(getpid()) + "_" + name);
    const auto result = runCommand("ffmpeg -y -hide_banner -loglevel error -nostdin " + ffmpegArgs + " " +
                                   shellQuote(partial.string()));
    if (result.exitCode != 0 || !fs::exists(partial)) {
        fs::remove(partial);
        throw std::runtime_error("could not make fixture " + name + ": " + result.output);
    }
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

TempDir::TempDir()
{
    std::random_device rd;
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
    fs::remove_all(path_, ec);
}

} // namespace zemlo::test
