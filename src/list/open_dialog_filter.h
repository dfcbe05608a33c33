#pragma once
// The filter list of the two open-file dialogs. It is kept in the classic "description|patterns|"
// form; Qt's dialogs get it translated by qtNameFilters. The filter only narrows what the dialogs
// show: whether a file can be added is decided by probing it.

#include <QString>
#include <QStringList>

namespace zemlo::list {

// The whole filter text: 42 entries, each a description, "|", a ";"-separated pattern list, "|".
QString openDialogFilterText();

// Qt name filters for a "description|patterns|" text, in order. Each reads
// "description (pattern pattern ...)"; with QFileDialog::HideNameFilterDetails the dialog shows the
// description exactly as written.
QStringList qtNameFilters(const QString& filterText);

} // namespace zemlo::list
