#pragma once
// An output file written under a hidden temporary name beside its final name and moved into place
// only when the conversion succeeded, so a stopped or failed conversion never leaves a partial
// file and never touches an existing file of the final name.

#include <string>

namespace zemlo::media {

class TempOutput {
public:
    TempOutput() = default;
    ~TempOutput(); // discards the temporary file unless committed
    TempOutput(const TempOutput&) = delete;
    TempOutput& operator=(const TempOutput&) = delete;

    // Reserves a fresh temporary name in the final file's folder. False with *error set when
    // the folder cannot be written.
    bool reserve(const std::string& finalPath, std::string* error);

    const std::string& tempPath() const { return tempPath_; }
    const std::string& finalPath() const { return finalPath_; }

    // Moves the temporary file onto the final name (replacing an existing one atomically).
    bool commit(std::string* error);
    void discard();

private:
    std::string finalPath_;
    std::string tempPath_;
    bool committed_ = false;
};

// "<path>: <reason>", with a plain sentence for the reasons people meet (full disk, permissions).
std::string describeWriteError(const std::string& path, int errnoValue);

// True when both paths name the same existing file, or the same path once normalised.
bool samePath(const std::string& a, const std::string& b);

// True when a file can be created in the folder of path.
bool folderWritable(const std::string& path, std::string* error);

} // namespace zemlo::media
