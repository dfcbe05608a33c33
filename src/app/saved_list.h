#pragma once
// The conversion list of the last run, put back into the window at start-up.

#include "jobs/job.h"
#include "list/list_store.h"

#include <QString>
#include <vector>

namespace zemlo::app {

class TForm1;

// Where saved jobs come from, for what the user is told about the ones left out.
enum class SavedOrigin { LastRun, ImportedFile };

// Adds the saved jobs to the window's list, in their order, each as it was saved; the ones whose
// source is gone, whose settings this program no longer has, or for which the list has no room
// are left out. Returns what the user must be told about left-out files (empty when nothing was
// left out).
QString restoreJobs(TForm1& form, std::vector<jobs::Job> saved, SavedOrigin origin = SavedOrigin::LastRun);

// Loads the store and restores it. A damaged save file is set aside by the store; the list then
// starts empty and the returned text says so.
QString restoreSavedList(TForm1& form, list::ListStore& store);

} // namespace zemlo::app
