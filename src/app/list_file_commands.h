#pragma once
// 导出列表… and 导入列表…: the conversion list written to a file of the user's choosing and read
// back, here or on another machine (where zemlo-cli run can convert it too).

#include "jobs/list_file.h"

#include <QString>

namespace zemlo::app {

class TForm1;

// Why a list file cannot be imported, for the user; names the file and says the list is unchanged.
QString listFaultMessage(const QString& path, const jobs::ParsedList& parsed);

// Writes the window's list, with its output folder, to `path` (replaced whole or not at all).
// Empty on success, otherwise what the user must be told.
QString exportListTo(TForm1& form, const QString& path);

// Adds the rows of the list file at `path` through the same checks as the restored list: a
// file that is not a readable list of this version adds nothing. Returns what the user must be
// told (empty when every row was added).
QString importListFrom(TForm1& form, const QString& path);

} // namespace zemlo::app
