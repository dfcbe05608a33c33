/*
 * Keeps a pick-only combo box from signalling during refills. A depth counter holds settle() back
 * while entries are replaced. settle() compares the current text with the last one shown, so
 * changed() fires only on a real difference. OptionListView converts between std::string and
 * QString for the catalogue side.
 */
#include "app/fixed_combo_box.h"

namespace zemlo::app::widgets {

FixedComboBox::FixedComboBox(QWidget* parent)
    : QComboBox(parent)
{
    setEditable(false);
    setMaxVisibleItems(8);
    setInsertPolicy(QComboBox::NoInsert);
    connect(this, &QComboBox::currentIndexChanged, this, [this](int) {
        if (refillDepth_ == 0)
            settle();
    });
}

void FixedComboBox::beginRefill()
{
    ++refillDepth_;
}

void FixedComboBox::endRefill()
{
    // Nested refills settle only when the outermost one ends; an endRefill without a matching
    // begin does nothing.
    if (refillDepth_ > 0 && --refillDepth_ == 0)
        settle();
}

void FixedComboBox::setItems(const QStringList& items, int index)
{
    beginRefill();
    clear();
    addItems(items);
    setCurrentIndex(index);
    endRefill();
}

QStringList FixedComboBox::items() const
{
    QStringList texts;
    for (int i = 0; i < count(); ++i)
        texts.append(itemText(i));
    return texts;
}

void FixedComboBox::settle()
{
    const QString now = currentIndex() >= 0 ? currentText() : QString();
    if (now == shownText_)
        return;
    // The stored text is updated even when the list is emptied, so a later refill back to the old
    // text counts as a change.
    shownText_ = now;
    if (currentIndex() >= 0)
        emit changed();
}

std::vector<std::string> OptionListView::items() const
{
    std::vector<std::string> texts;
    for (const QString& text : box_.items())
        texts.push_back(text.toStdString());
    return texts;
}

std::string OptionListView::currentText() const
{
    return box_.currentIndex() >= 0 ? box_.currentText().toStdString() : std::string();
}

void OptionListView::setItems(const std::vector<std::string>& items, int index)
{
    QStringList texts;
    for (const std::string& text : items)
        texts.append(QString::fromStdString(text));
    box_.setItems(texts, index);
}

} // namespace zemlo::app::widgets
