#pragma once
// The user's presets on disk, one file per preset in one folder ($XDG_CONFIG_HOME/Zemlo/presets,
// by default ~/.config/Zemlo/presets), shared by the window and zemlo-cli. Every write goes to a
// temporary file that is flushed to the disk and renamed over the old one, so a crash leaves
// either the old preset or the new one.
//
// The folder is read again on reload(); another program may have changed it meanwhile.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "jobs/user_preset.h"

namespace zemlo::jobs {

// The folder for the user's presets in this environment.
std::string DefaultUserPresetFolder();

// Writes `data` to a temporary file beside `path`, flushes it, renames it over `path` and
// flushes the folder. Creates missing folders. False with a Chinese reason otherwise.
bool WriteFileAtomically(const std::string& path, std::string_view data, std::string* error = nullptr);

// Reads a file of at most `maxBytes`; nullopt with a Chinese reason for a longer or unreadable one.
std::optional<std::string> ReadSmallFile(const std::string& path, size_t maxBytes, std::string* error);

class UserPresetStore {
public:
    explicit UserPresetStore(std::string folder = DefaultUserPresetFolder());

    const std::string& folder() const { return folder_; }

    // Reads the folder. A file that is no preset, or a second file of a name already read, is
    // left alone and told in problems().
    void reload();
    // Sorted by name.
    const std::vector<UserPreset>& presets() const { return presets_; }
    const std::vector<std::string>& problems() const { return problems_; }
    const UserPreset* find(std::string_view name) const;

    // Stores the preset. With `replacing`, the preset of that name goes (its name may differ: a
    // rename). A preset of the same name is replaced only when `replace` says so; otherwise false
    // and nothing changes.
    bool save(const UserPreset& preset, bool replace, std::string* error = nullptr,
              const std::string& replacing = {});
    bool remove(std::string_view name, std::string* error = nullptr);
    bool rename(std::string_view from, const std::string& to, std::string* error = nullptr);

    // The preset file at `path`, checked; stored under its own name or `newName`. Nothing is
    // stored when the file is refused or the name is taken without `replace`.
    struct Imported {
        bool ok = false;
        bool nameTaken = false; // refused only because a preset of that name exists
        std::string name;
        std::string error;
    };
    Imported importFile(const std::string& path, bool replace, const std::string& newName = {});
    Imported importText(std::string_view text, bool replace, const std::string& newName = {});

    // Writes the named preset's file to `path`.
    bool exportTo(std::string_view name, const std::string& path, std::string* error = nullptr) const;

private:
    std::string pathOf(std::string_view name) const;

    std::string folder_;
    std::vector<UserPreset> presets_;
    std::vector<std::string> problems_;
};

} // namespace zemlo::jobs
