/*
 * Gives each fuzz input a real file in one scratch folder per process, made on the first call to
 * scratchDir and removed at normal exit by a static's destructor. writeInput replaces a file
 * there, and clearScratch empties the folder but keeps it.
 */
#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace zemlo::fuzz {

namespace {

// mkdtemp fills in the six X characters and creates the folder, editing the string in place.
fs::path makeScratch()
{
    // /dev/shm when there is one: millions of runs should not wear a disk.
    const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string pattern = (base / "zemlo-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a scratch folder under " + base.string());
    return pattern;
}

struct Scratch {
    fs::path path = makeScratch();
    ~Scratch()
    {
        std::error_code ignored;
        // The error_code overload keeps a failed removal from throwing out of a destructor.
        fs::remove_all(path, ignored);
    }
};

} // namespace

const fs::path& scratchDir()
{
    static Scratch scratch;
    return scratch.path;
}

fs::path writeInput(const std::string& name, const uint8_t* data, size_t size)
{
    const fs::path path = scratchDir() / name;
    // Truncation keeps a short input from ending with bytes of a longer, earlier one.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
    return path;
}

void clearScratch()
{
    // Only the contents go, because the folder's path stays cached for the rest of the run.
    for (const auto& entry : fs::directory_iterator(scratchDir()))
        fs::remove_all(entry.path());
}

} // namespace zemlo::fuzz
