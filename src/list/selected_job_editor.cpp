/*
 * Applies the catalogue's choices to the job of the selected file-list row. A preset change also
 * renames the output, and each change made to a row sends focus back to the file list.
 */
#include "list/selected_job_editor.h"

#include "catalogue/rules.h"
#include "jobs/job_resolution.h"
#include "list/file_list_view.h"
#include "list/job_rows.h"
#include "list/list_window.h"

namespace zemlo::list {

SelectedJobEditor::SelectedJobEditor(jobs::JobList& jobs, JobRows& rows, FileListView& files, ListWindow& window)
    : jobs_(jobs)
    , rows_(rows)
    , files_(files)
    , window_(window)
{
}

void SelectedJobEditor::presetChosen(int presetCode)
{
    const jobs::JobId id = rows_.selectedJob();
    const jobs::Job* job = jobs_.find(id);
    if (!job)
        return;
    // The base is the name the row asked for if it has one, otherwise its current output name. The
    // extension is switched to the new preset's.
    const std::string wanted = catalogue::ChangeFileExt(job->wantedName.empty() ? job->outputName : job->wantedName,
                                                        catalogue::PresetOutputExtension(presetCode));
    jobs_.setPreset(id, presetCode);
    // The job is looked up again after setPreset. The free name becomes the output, and the wanted
    // name is stored next to it.
    jobs_.rename(id, jobs::FreeOutputName(jobs_, *jobs_.find(id), wanted, window_.outputNames()), wanted);
    files_.setFocus();
}

void SelectedJobEditor::userPresetChosen(int index, const catalogue::PresetChoice& settings)
{
    // The user preset's code and each option choice go to the row. With no row selected this step
    // is skipped, but onUserPreset is still called.
    if (rows_.selectedJob()) {
        presetChosen(settings.presetCode);
        for (const catalogue::OptionKind kind : catalogue::kAllOptionKinds)
            jobs_.setChoice(rows_.selectedJob(), kind, settings.choices[static_cast<size_t>(kind)]);
    }
    if (onUserPreset)
        onUserPreset(index);
}

void SelectedJobEditor::optionChosen(catalogue::OptionKind kind, const std::optional<std::string>& choice)
{
    const jobs::JobId id = rows_.selectedJob();
    if (!id)
        return;
    jobs_.setChoice(id, kind, choice);
    files_.setFocus();
}

} // namespace zemlo::list
