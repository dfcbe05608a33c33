/*
 * A modal dialog for picking a skin from a SkinList: a list of skin names beside a small sample
 * window that wears whichever skin is highlighted. Execute highlights the given index, runs the
 * dialog and, on acceptance, records the highlighted row as the selection. The sample follows
 * currentRowChanged, and nothing here applies a skin to the application.
 */
#include "settings/skin_dialog.h"

#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace zemlo::settings {

namespace {

// Sets the object name and returns the same pointer, so a widget can be created, named and stored
// in one expression.
template <typename T>
T* named(T* object, const char* name)
{
    object->setObjectName(QString::fromLatin1(name));
    return object;
}

} // namespace

SelectSkinDialog::SelectSkinDialog(const SkinList& skins, QWidget* parent)
    : QDialog(parent)
    , skins_(skins)
{
    setObjectName(QStringLiteral("bsSelectSkinDialog1"));
    setWindowTitle(QString::fromUtf8(skin_texts::SelectSkin));
    setModal(true);

    skinNames = named(new QListWidget(this), "skinNames");
    // Rows follow the list's order, so row i is skin index i; highlightedIndex and showSample rely
    // on this.
    skinNames->addItems(skins_.names());
    skinNames->setSelectionMode(QAbstractItemView::SingleSelection);
    skinNames->setFixedWidth(150);
    skinNames->setSpacing(2);

    previewGroup = named(new QGroupBox(QString::fromUtf8(skin_texts::Preview), this), "previewGroup");
    // The sample window wears the highlighted skin through its own style sheet, which outranks the
    // application's for it and its children.
    skinPreviewWindow = named(new QFrame(previewGroup), "skinPreviewWindow");
    skinPreviewWindow->setFixedSize(240, 150);
    skinPreviewCaption = named(new QLabel(skinPreviewWindow), "skinPreviewCaption");
    skinPreviewText = named(new QLabel(QStringLiteral("Zemlo"), skinPreviewWindow), "skinPreviewText");
    skinPreviewText->setAlignment(Qt::AlignCenter);
    skinPreviewButton = named(new QPushButton(QString::fromUtf8(skin_texts::Button), skinPreviewWindow),
                              "skinPreviewButton");
    skinPreviewButton->setFocusPolicy(Qt::NoFocus);
    auto* sample = new QVBoxLayout(skinPreviewWindow);
    sample->setContentsMargins(1, 1, 1, 10);
    sample->addWidget(skinPreviewCaption);
    sample->addStretch();
    sample->addWidget(skinPreviewText);
    sample->addStretch();
    sample->addWidget(skinPreviewButton, 0, Qt::AlignHCenter);
    auto* groupLayout = new QVBoxLayout(previewGroup);
    groupLayout->setContentsMargins(12, 18, 12, 12);
    groupLayout->addWidget(skinPreviewWindow, 0, Qt::AlignCenter);

    okButton = named(new QPushButton(QString::fromUtf8(skin_texts::Ok), this), "okButton");
    okButton->setDefault(true);
    cancelButton = named(new QPushButton(QString::fromUtf8(skin_texts::Cancel), this), "cancelButton");

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(okButton);
    buttons->addWidget(cancelButton);
    auto* content = new QHBoxLayout;
    content->addWidget(skinNames);
    content->addWidget(previewGroup, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(content);
    layout->addLayout(buttons);
    // The dialog is fixed at its layout's size hint, so it cannot be resized.
    setFixedSize(sizeHint());

    connect(skinNames, &QListWidget::currentRowChanged, this, &SelectSkinDialog::showSample);
    // A double-click makes that row current, which also updates the sample, and accepts at once,
    // just like OK.
    connect(skinNames, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        skinNames->setCurrentItem(item);
        accept();
    });
    connect(okButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

bool SelectSkinDialog::Execute(int currentIndex)
{
    // Reset first, so a cancelled run leaves -1.
    selected_ = -1;
    // An index outside the list highlights nothing new; the row current before, possibly from an
    // earlier run, and its sample stay.
    highlight(currentIndex);
    skinNames->setFocus();
    if (exec() != QDialog::Accepted)
        return false;
    selected_ = highlightedIndex();
    // currentRow is -1 when no row is current, so accepting with nothing highlighted gives false.
    return selected_ >= 0;
}

void SelectSkinDialog::highlight(int index)
{
    if (skins_.contains(index))
        skinNames->setCurrentRow(index);
}

int SelectSkinDialog::highlightedIndex() const
{
    return skinNames->currentRow();
}

void SelectSkinDialog::showSample(int index)
{
    // currentRowChanged passes -1 when the current row is cleared; the sample then keeps the last
    // skin shown.
    if (!skins_.contains(index))
        return;
    const Skin& skin = skins_.skin(index);
    skinPreviewCaption->setText(skin.name);
    skinPreviewWindow->setPalette(skin.palette);
    skinPreviewWindow->setStyleSheet(skin.styleSheet);
}

} // namespace zemlo::settings
