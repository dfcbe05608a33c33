#pragma once
// The user's choices in the category, preset and advanced lists, applied to the selected row's
// job. With no row selected they only change what the next added file gets (the lists' state).
//
// A new preset gives the job's output name the preset's extension, kept clear of other rows'
// names, the sources and (unless overwriting) existing files.
//
// Threading: UI thread only.

#include "catalogue/preset_controller.h"
#include "jobs/job_list.h"

#include <functional>

namespace zemlo::list {

class FileListView;
class JobRows;
class ListWindow;

class SelectedJobEditor : public catalogue::IChoiceSink {
public:
    SelectedJobEditor(jobs::JobList& jobs, JobRows& rows, FileListView& files, ListWindow& window);

    void presetChosen(int presetCode) override;
    void optionChosen(catalogue::OptionKind kind, const std::optional<std::string>& choice) override;
    void userPresetChosen(int index, const catalogue::PresetChoice& settings) override;

    // Told after a user preset's settings went to the selected row (or, without one, to the
    // lists): what else the preset holds is the caller's to apply.
    std::function<void(int index)> onUserPreset;

private:
    jobs::JobList& jobs_;
    JobRows& rows_;
    FileListView& files_;
    ListWindow& window_;
};

} // namespace zemlo::list
