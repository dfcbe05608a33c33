#pragma once
// The fixed-style drop-down of the six advanced lists: pick only, 8 rows visible, unsorted.
// changed() is raised exactly when the displayed text differs from the text shown before:
// a refill (setItems, or clear and add between beginRefill and endRefill) is compared as a whole
// against the text shown before it began, so clearing and refilling alone raise nothing, and
// moving between two equal entries raises nothing either. An emptied list raises nothing.

#include <QComboBox>
#include <QStringList>

#include "catalogue/list_views.h"

namespace zemlo::app::widgets {

class FixedComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit FixedComboBox(QWidget* parent = nullptr);

    void beginRefill();
    void endRefill();
    // Replaces all entries and selects `index` (-1: none) as one refill.
    void setItems(const QStringList& items, int index);
    QStringList items() const;

signals:
    void changed();

private:
    void settle();

    int refillDepth_ = 0;
    QString shownText_;
};

// Lets the catalogue controller drive a fixed-style list.
class OptionListView : public catalogue::IOptionList {
public:
    explicit OptionListView(FixedComboBox& box) : box_(box) {}
    std::vector<std::string> items() const override;
    int currentIndex() const override { return box_.currentIndex(); }
    std::string currentText() const override;
    void setItems(const std::vector<std::string>& items, int index) override;
    void setCurrentIndex(int index) override { box_.setCurrentIndex(index); }
    void setEnabled(bool enabled) override { box_.setEnabled(enabled); }
    bool isEnabled() const override { return box_.isEnabled(); }

private:
    FixedComboBox& box_;
};

} // namespace zemlo::app::widgets
