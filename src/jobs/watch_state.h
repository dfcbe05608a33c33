#pragma once
// What a watched folder's conversions have done, kept in a small JSON file in the output folder so
// that a restarted watch converts nothing twice. A file is known by its path below the watched
// folder with its size and modification time: the same path changed is a new file. The file is
// replaced whole (temporary file, fsync, rename), so a crash leaves the old state or the new one.

#include <cstdint>
#include <map>
#include <string>

namespace zemlo::jobs {

inline constexpr const char* WatchStateFileName = ".zemlo-watch.json";

struct WatchRecord {
    std::uint64_t size = 0;
    std::int64_t mtimeNs = 0;
    bool ok = false;      // converted; false: failed, not tried again until the file changes
    std::string output;   // what was written, when ok
};

class WatchState {
public:
    explicit WatchState(std::string file) : file_(std::move(file)) {}

    const std::string& file() const { return file_; }

    // A missing file is an empty state. False with *error when the file exists but cannot be read
    // or is not a state file: starting afresh would convert everything again.
    bool load(std::string* error);
    bool save(std::string* error) const;

    // The record of this path when it still describes the file (same size and time).
    const WatchRecord* find(const std::string& relative, std::uint64_t size, std::int64_t mtimeNs) const;
    void record(const std::string& relative, WatchRecord record) { records_[relative] = std::move(record); }
    const std::map<std::string, WatchRecord>& records() const { return records_; }

private:
    std::string file_;
    std::map<std::string, WatchRecord> records_;
};

} // namespace zemlo::jobs
