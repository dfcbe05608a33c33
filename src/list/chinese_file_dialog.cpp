#include "list/chinese_file_dialog.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLocale>
#include <QTreeView>

namespace zemlo::list {

namespace {

// The file system model's columns.
constexpr int SizeColumn = 1;
constexpr int DateColumn = 3;

} // namespace

QVariant ChineseFileColumns::data(const QModelIndex& index, int role) const
{
    const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
    if (role != Qt::DisplayRole || !files || !index.isValid())
        return QIdentityProxyModel::data(index, role);
    const QModelIndex source = mapToSource(index);
    // The model formats these by the system's locale; the program's own is the default one.
    if (index.column() == SizeColumn && !files->isDir(source))
        return QLocale().formattedDataSize(files->size(source));
    if (index.column() == DateColumn)
        return QLocale().toString(files->lastModified(source), QLocale::ShortFormat);
    return QIdentityProxyModel::data(index, role);
}

void prepareChineseFileDialog(QFileDialog& dialog)
{
    // A desktop's own dialog speaks the desktop's language; Qt's speaks ours.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setProxyModel(new ChineseFileColumns(&dialog));
    dialog.resize(860, 520);
    if (auto* details = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
        QHeaderView* head = details->header();
        const int widths[] = {380, 100, 120, 170};
        for (int column = 0; column < 4 && column < head->count(); ++column)
            head->resizeSection(column, widths[column]);
    }
}

} // namespace zemlo::list
