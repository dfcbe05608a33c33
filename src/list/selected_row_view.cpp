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
    files_.setText(files_.selectedRow(), column, QString::fromStdString(text));
}

void SelectedRowView::focusFileList()
{
    files_.setFocus();
}

bool SelectedRowView::isOutputPathReserved(const QString& folder, const std::string& path) const
{
    const int except = adding() ? -1 : files_.selectedRow();
    return isOutputPathOfRow(files_, folder, QString::fromStdString(path), except);
}

} // namespace zemlo::list
