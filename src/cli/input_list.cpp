/*
 * Gathers the files a convert run works on and picks the share each belongs to. readNames reads a
 * list file or standard input, cuts it with splitNames and appends the names to the caller's
 * vector. expandInputs turns each name into Input records, walking folders through filesBelow when
 * recursion is on. parseShard checks the K/N option, and shareOf maps a path to one of N shares
 * from its bytes alone. No state is kept between calls; results build up only in the vectors the
 * caller passes.
 */
#include "cli/input_list.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

namespace zemlo::cli {

namespace fs = std::filesystem;

std::vector<std::string> splitNames(std::string_view text, bool nulSeparated)
{
    // Example: "a\n\nb" with newlines gives ["a", "b"], and "a\n" gives ["a"]; a "\r" before the
    // newline stays part of the name.
    const char separator = nulSeparated ? '\0' : '\n';
    std::vector<std::string> names;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(separator, start);
        if (end == std::string_view::npos)
            end = text.size();
        // Two separators in a row give an empty piece, which is dropped here.
        if (end > start)
            names.emplace_back(text.substr(start, end - start));
        // After the last piece end is text.size(), so start goes past the end and the loop stops.
        start = end + 1;
    }
    return names;
}

bool readNames(const std::string& file, bool nulSeparated, std::vector<std::string>& names, std::string* error)
{
    std::string text;
    // "-" reads the whole of standard input. Only bad() counts as a failure, because reaching end
    // of input is the normal way the read stops.
    if (file == "-") {
        text.assign(std::istreambuf_iterator<char>(std::cin), {});
        if (std::cin.bad()) {
            *error = "cannot read the names from standard input";
            return false;
        }
    } else {
        std::error_code ec;
        // Checked before opening so a folder gets its own message. An error from the check leaves
        // it false, and the open below reports the cause.
        if (fs::is_directory(file, ec)) {
            *error = "\"" + file + "\" is a folder, not a list of names";
            return false;
        }
        // Binary mode keeps every byte, including "\r", which splitNames treats as part of a name.
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            *error = "cannot open \"" + file + "\": " + std::strerror(errno);
            return false;
        }
        text.assign(std::istreambuf_iterator<char>(in), {});
        if (in.bad()) {
            *error = "cannot read \"" + file + "\"";
            return false;
        }
    }
    const std::vector<std::string> read = splitNames(text, nulSeparated);
    // Names are appended, so several list files build up in order; on any failure the vector is
    // left as it was.
    names.insert(names.end(), read.begin(), read.end());
    return true;
}

namespace {

bool hidden(const fs::path& p)
{
    const std::string name = p.filename().string();
    return !name.empty() && name[0] == '.';
}

std::vector<std::string> filesBelow(const std::string& folder, const std::string& outputFolder, std::string* problem)
{
    std::error_code ec;
    // Both paths are made canonical so that different spellings of one folder compare equal;
    // errors are ignored here.
    const fs::path skipped = outputFolder.empty() ? fs::path() : fs::weakly_canonical(outputFolder, ec);
    const fs::path top = fs::weakly_canonical(folder, ec);
    std::vector<std::string> files;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    if (ec) {
        *problem = "cannot read the folder: " + ec.message();
        return files;
    }
    // increment(ec) is used instead of ++ so that a failing step sets ec rather than throwing.
    for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
        if (ec) {
            *problem = "cannot read the folder: " + ec.message();
            break;
        }
        const fs::directory_entry& entry = *it;
        // A link to a folder is not counted as a folder, and the iterator does not follow such
        // links because follow_directory_symlink is not set.
        const bool folder = entry.is_directory(ec) && !entry.is_symlink(ec);
        if (hidden(entry.path()) ||
            (folder && !skipped.empty() && skipped != top && fs::weakly_canonical(entry.path(), ec) == skipped)) {
            // Stops the walk from going into a hidden or skipped folder.
            if (folder)
                it.disable_recursion_pending();
            continue;
        }
        // Regular files and links to them; pipes and devices would block a reader.
        if (entry.is_regular_file(ec))
            files.push_back(entry.path().string());
    }
    // Sorting makes the order independent of how the file system lists entries.
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace

std::vector<Input> expandInputs(const std::vector<std::string>& names, bool recursive, const std::string& outputFolder)
{
    std::vector<Input> inputs;
    for (const std::string& name : names) {
        std::error_code ec;
        // Anything that is not a folder passes through as given, including names that do not
        // exist; problems with those are found later.
        if (!fs::is_directory(name, ec)) {
            inputs.push_back({name, {}, {}});
            continue;
        }
        if (!recursive) {
            inputs.push_back({name, "is a folder (--recursive converts the files below it)", {}});
            continue;
        }
        std::string problem;
        const std::vector<std::string> files = filesBelow(name, outputFolder, &problem);
        // Files found before a walk error are still added after the error record.
        if (!problem.empty())
            inputs.push_back({name, problem, {}});
        for (const std::string& file : files)
            inputs.push_back({file, {}, name});
    }
    return inputs;
}

std::optional<Shard> parseShard(std::string_view text, std::string* error)
{
    const size_t slash = text.find('/');
    Shard shard;
    const auto number = [](std::string_view digits, int& into) {
        // Six digits at most keeps stoi far from overflow; signs, spaces and empty parts fail the
        // digit test.
        if (digits.empty() || digits.size() > 6 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return false;
        into = std::stoi(std::string(digits));
        return true;
    };
    // "2/4" gives index 2 and count 4; "0/0" fails the count < 1 test, and "2" has no slash.
    if (slash == std::string_view::npos || !number(text.substr(0, slash), shard.index) ||
        !number(text.substr(slash + 1), shard.count) || shard.count < 1) {
        *error = "--shard takes K/N, the K-th of N shares counted from 0 (0/4, 1/4, 2/4, 3/4)";
        return std::nullopt;
    }
    // "4/4" passes the parsing but fails here, since K counts from 0.
    if (shard.index >= shard.count) {
        *error = "--shard " + std::string(text) + ": K counts from 0, so it must be below N (0/" +
                 std::to_string(shard.count) + " ... " + std::to_string(shard.count - 1) + "/" +
                 std::to_string(shard.count) + ")";
        return std::nullopt;
    }
    return shard;
}

int shareOf(const std::string& path, int count)
{
    // FNV-1a over the bytes, then a final mix so that every bit counts in the remainder. Fixed
    // for good: changing it would move files between the shares of runs of different versions.
    const std::string normal = fs::path(path).lexically_normal().string();
    uint64_t h = 0xcbf29ce484222325ull;
    for (const unsigned char c : normal) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 33;
    // count must be at least 1, as parseShard ensures; the result lies in 0 .. count-1.
    return static_cast<int>(h % static_cast<uint64_t>(count));
}

} // namespace zemlo::cli
