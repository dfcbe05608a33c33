/*
 * Fits output file names within the file system's name limit and finds a free numbered variant.
 * Names are cut by bytes, only between UTF-8 characters, and from the stem so that the extension
 * stays. searchNumberedName builds candidates "_1", "_2", ... through numberedFileName and asks
 * the examine callback about each one; nameState answers that question with lstat.
 */
#include "media/free_name.h"

#include "media/temp_output.h"

#include <cerrno>
#include <climits>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace zemlo::media {

namespace {

constexpr size_t kDefaultNameLimit = NAME_MAX;

// Bytes of the UTF-8 character at text[pos]; 1 for a byte that starts none, so names that are
// not UTF-8 are still cut somewhere.
size_t characterLength(std::string_view text, size_t pos)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    // Example: lead byte 0xE2 gives (0xE2 & 0xF0) == 0xE0, so the character is 3 bytes long, as
    // long as the next two bytes are continuation bytes (0x80 to 0xBF).
    const size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 1;
    // A sequence cut short by the end of the text is taken one byte at a time.
    if (length == 1 || pos + length > text.size())
        return 1;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(pos + i) & 0xC0) != 0x80)
            return 1;
    }
    return length;
}

// The longest start of text within `bytes` that ends between characters.
std::string_view cutToBytes(std::string_view text, size_t bytes)
{
    size_t end = 0;
    while (end < text.size()) {
        const size_t next = end + characterLength(text, end);
        // Example: "aé" cut to 2 bytes. 'a' ends at 1, 'é' would end at 3, which is more than 2,
        // so only "a" is kept.
        if (next > bytes)
            break;
        end = next;
    }
    return text.substr(0, end);
}

// Stem and extension as the output names use them: ".hidden" has no extension.
std::pair<std::string_view, std::string_view> splitName(std::string_view name)
{
    const size_t dot = name.find_last_of('.');
    // "a.tar.gz" splits into "a.tar" and ".gz". A dot at position 0 makes the whole name the stem.
    if (dot == std::string_view::npos || dot == 0)
        return {name, {}};
    return {name.substr(0, dot), name.substr(dot)};
}

std::string fitWithSuffix(const std::string& name, const std::string& suffix, size_t limit)
{
    const auto [stem, ext] = splitName(name);
    if (stem.size() + suffix.size() + ext.size() <= limit)
        return std::string(stem) + suffix + std::string(ext);
    // The strict comparison leaves room for at least one byte of stem. Example: limit 10,
    // "holiday_video.mkv", suffix "_3": 13 + 2 + 4 = 19 is more than 10, so the stem is cut to 4
    // bytes, giving "holi_3.mkv".
    if (suffix.size() + ext.size() < limit)
        return std::string(cutToBytes(stem, limit - suffix.size() - ext.size())) + suffix + std::string(ext);
    // An extension of nearly the whole limit: nothing sensible is left to keep.
    return std::string(cutToBytes(std::string(stem) + suffix + std::string(ext), limit));
}

} // namespace

size_t fileNameLimit(const std::string& folder)
{
    // An empty folder means the current directory. pathconf returns -1 on failure or when there is
    // no limit, and the code then falls back to NAME_MAX.
    const long limit = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    return limit > 0 ? static_cast<size_t>(limit) : kDefaultNameLimit;
}

std::string fitFileName(const std::string& name, size_t limit)
{
    return name.size() <= limit ? name : fitWithSuffix(name, {}, limit);
}

std::string numberedFileName(const std::string& name, int n, size_t limit)
{
    return fitWithSuffix(name, "_" + std::to_string(n), limit);
}

NameState nameState(const std::string& path, int* errorNumber)
{
    struct stat st {};
    // lstat does not follow links, so a dangling link counts as Taken instead of Free.
    if (::lstat(path.c_str(), &st) == 0)
        return NameState::Taken;
    if (errno == ENOENT)
        return NameState::Free;
    if (errorNumber)
        *errorNumber = errno;
    return NameState::Unusable;
}

NameSearch searchNumberedName(const std::string& name, size_t limit,
                              const std::function<NameState(const std::string&, int*)>& examine,
                              const std::function<bool()>& stop)
{
    NameSearch search;
    for (int n = 1; n <= kMaxNameNumber; ++n) {
        // Checked before each candidate, so a stop is seen within one examine call.
        if (stop && stop()) {
            search.stopped = true;
            search.error = "stopped";
            return search;
        }
        const std::string candidate = numberedFileName(name, n, limit);
        // Starts at 0 for an examine that does not set it.
        int error = 0;
        switch (examine(candidate, &error)) {
        case NameState::Free:
            search.name = candidate;
            return search;
        case NameState::Taken:
            continue;
        case NameState::Unusable:
            search.error = describeWriteError(candidate, error);
            return search;
        }
    }
    search.error = "every name from \"" + numberedFileName(name, 1, limit) + "\" to \"" +
                   numberedFileName(name, kMaxNameNumber, limit) + "\" is taken";
    return search;
}

} // namespace zemlo::media
