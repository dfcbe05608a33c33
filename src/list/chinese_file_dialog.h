#pragma once
// Qt's own file dialog, made to speak the program's language whatever the desktop's locale: its
// sizes and dates in Chinese forms, at a size where its columns are not cut.

#include <QIdentityProxyModel>

class QFileDialog;

namespace zemlo::list {

// The file system model's size and date columns written by the default locale (the program's)
// instead of the system's.
class ChineseFileColumns : public QIdentityProxyModel {
    Q_OBJECT
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
};

// Call before the dialog is shown.
void prepareChineseFileDialog(QFileDialog& dialog);

} // namespace zemlo::list
