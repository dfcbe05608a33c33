#pragma once
// A skin data object: which entry of a skin list is in force and who wears it. Without targets it
// dresses the whole application - every window, menu, tooltip, message box and dialog, including
// those made later; with targets it dresses just those widgets and their children, which then keep
// their look whatever the application wears.

#include "settings/skin.h"

#include <QList>
#include <QObject>
#include <QPointer>

class QWidget;

namespace zemlo::settings {

class SkinData : public QObject {
    Q_OBJECT
public:
    // The main window is designed with skin 1; it is in force until a stored choice replaces it.
    static constexpr int DesignSkinIndex = 1;

    // Applies entry `index` of `list` at once. An index outside the list leaves everything as it
    // is and the index at -1.
    SkinData(SkinList list, int index, const QList<QWidget*>& targets = {}, QObject* parent = nullptr);

    const SkinList& skinList() const { return list_; }
    int skinIndex() const { return index_; }

    // Applies entry `index` and redraws whoever wears this skin. The current index and indexes
    // outside the list are ignored.
    void setSkinIndex(int index);

signals:
    void skinChanged(int index);

private:
    void apply();

    SkinList list_;
    int index_ = -1;
    QList<QPointer<QWidget>> targets_;
    bool wholeApplication_;
};

} // namespace zemlo::settings
