/*
 * Gives the catalogue the selected file-list row, hiding it while adding_ is above zero, and keeps
 * output names distinct among rows. setText on the output column passes names through
 * nameFreeAmongRows unless restoring_ is above zero. isOutputPathReserved compares whole cleaned
 * output paths of the other rows.
 */
#include "list/selected_row_view.h"

#include "list/file_list_view.h"

#include <QDir>

namespace zemlo::list {

namespace {

QString outputPath(const QString& folder, const QString& name)
{
    return QDir::cleanPath(folder + QLatin1Char('/') + name);
}

} // namespace

bool isOutputPathOfRow(const FileListView& files, const QString& folder, const QString& path, int exceptRow)
{
    // Paths are compared as cleaned strings with exact, case-sensitive equality. Rows with an
    // empty output name are skipped.
    const QString wanted = QDir::cleanPath(path);
    for (int row = 0; row < files.rowCount(); ++row) {
        if (row == exceptRow)
            continue;
        const QString name = files.text(row, ColOutputFile);
        if (!name.isEmpty() && outputPath(folder, name) == wanted)
            return true;
    }
    return false;
}

SelectedRowView::SelectedRowView(FileListView& files)
    : files_(files)
{
}

bool SelectedRowView::hasSelection() const
{
    return !adding() && files_.selectedRow() >= 0;
}

std::string SelectedRowView::text(int column) const
{
    const int row = hasSelection() ? files_.selectedRow() : -1;
    return row < 0 ? std::string() : files_.text(row, column).toStdString();
}

void SelectedRowView::setText(int column, const std::string& text)
{
    if (!hasSelection())
        return;
    const int row = files_.selectedRow();
    QString value = QString::fromStdString(text);
    // A name the row already has is its own output; only a new name must not land on a file
    // that the options say to keep.
    if (column == ColOutputFile && restoring_ == 0)
        value = nameFreeAmongRows(row, value, value != files_.text(row, ColOutputFile));
    files_.setText(row, column, value);
}

QString SelectedRowView::nameFreeAmongRows(int row, const QString& name, bool avoidExistingFiles) const
{
    const auto taken = [&](const QString& candidate) {
        if (avoidExistingFiles && existingFileKept_ && existingFileKept_(candidate))
            return true;
        for (int other = 0; other < files_.rowCount(); ++other) {
            if (other != row && files_.text(other, ColOutputFile) == candidate)
                return true;
        }
        return false;
    };
    // An empty name, or one that is not taken, is returned unchanged.
    if (name.isEmpty() || !taken(name))
        return name;
    // The extension starts at the last dot, but only when that dot is not the first character. For
    // example, "a.mp4" tries "a_1.mp4", then "a_2.mp4", and ".mkv" tries ".mkv_1".
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString base = dot > 0 ? name.left(dot) : name;
    const QString ext = dot > 0 ? name.mid(dot) : QString();
    QString candidate;
    // The loop stops at the first free candidate.
    for (int n = 1; taken(candidate = base + QLatin1Char('_') + QString::number(n) + ext); ++n) {
    }
    return candidate;
}

void SelectedRowView::focusFileList()
{
    files_.setFocus();
}

bool SelectedRowView::isOutputPathReserved(const QString& folder, const std::string& path) const
{
    // While a file is being added every row counts, because -1 matches no row.
    const int except = adding() ? -1 : files_.selectedRow();
    return isOutputPathOfRow(files_, folder, QString::fromStdString(path), except);
}

} // namespace zemlo::list
