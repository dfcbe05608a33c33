/*
 * Manages the user's own presets from the main window: saving the current settings under a name,
 * renaming, deleting, exporting and importing, and showing the presets in the category list and in
 * the management dialog. UserPresetCommands owns the preset store and does all the work through
 * it. The dialog only calls back into the commands with its selected name. Every change ends with
 * refresh(), which reloads the store from the folder, republishes the list to the preset
 * controller and refills the dialog if it exists. All questions to the person go through the
 * replaceable Prompts functions, so a command's flow can run without real dialogs.
 */
#include "app/user_preset_commands.h"

#include "catalogue/preset_controller.h"
#include "catalogue/tables.h"
#include "jobs/job_list.h"
#include "list/deinterlace_chooser.h"
#include "list/job_rows.h"
#include "list/selected_job_editor.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace zemlo::app {

namespace {

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

std::string std8(const QString& text)
{
    return text.toStdString();
}

// Builds the real dialogs, each parented to the window. Cancelling any of them yields nullopt,
// false or an empty path, which the commands treat as giving up.
UserPresetCommands::Prompts standardPrompts(QWidget* window)
{
    UserPresetCommands::Prompts p;
    p.askName = [window](const UserPresetCommands::Prompts::Named& suggested)
        -> std::optional<UserPresetCommands::Prompts::Named> {
        // The dialog opens with whatever the previous attempt typed, so saveAs can reopen it after
        // a rejected name without losing the input.
        QDialog dialog(window);
        dialog.setWindowTitle(QStringLiteral("另存为我的预设"));
        auto* form = new QFormLayout(&dialog);
        auto* name = new QLineEdit(suggested.name, &dialog);
        name->setObjectName(QStringLiteral("presetNameEdit"));
        auto* description = new QLineEdit(suggested.description, &dialog);
        description->setObjectName(QStringLiteral("presetDescriptionEdit"));
        form->addRow(QStringLiteral("名称："), name);
        form->addRow(QStringLiteral("说明（可不填）："), description);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
        buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("保存"));
        buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
        form->addRow(buttons);
        QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
        dialog.resize(420, dialog.sizeHint().height());
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        return UserPresetCommands::Prompts::Named{name->text(), description->text()};
    };
    p.askNewName = [window](const QString& current) -> std::optional<QString> {
        bool ok = false;
        const QString name =
            QInputDialog::getText(window, QStringLiteral("重命名预设"), QStringLiteral("新名称："), QLineEdit::Normal, current, &ok);
        // The entered text is returned only when OK was pressed; an empty but accepted name is
        // still returned, and the caller's name check rejects it.
        return ok ? std::optional<QString>(name) : std::nullopt;
    };
    p.confirm = [window](const QString& question) {
        QMessageBox box(QMessageBox::Question, QStringLiteral("我的预设"), question, QMessageBox::Yes | QMessageBox::No, window);
        box.button(QMessageBox::Yes)->setText(QStringLiteral("是"));
        box.button(QMessageBox::No)->setText(QStringLiteral("否"));
        return box.exec() == QMessageBox::Yes;
    };
    p.inform = [window](const QString& message) {
        QMessageBox box(QMessageBox::Information, QStringLiteral("我的预设"), message, QMessageBox::Ok, window);
        box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
        box.exec();
    };
    p.importFile = [window] {
        return QFileDialog::getOpenFileName(window, QStringLiteral("导入预设"), QString(),
                                            QStringLiteral("预设文件 (*.json);;所有文件 (*)"));
    };
    p.exportFile = [window](const QString& suggested) {
        return QFileDialog::getSaveFileName(window, QStringLiteral("导出预设"), suggested,
                                            QStringLiteral("预设文件 (*.json)"));
    };
    return p;
}

} // namespace

UserPresetCommands::UserPresetCommands(const Parts& parts, std::string folder, QObject* parent)
    : QObject(parent)
    , parts_(parts)
    , store_(std::move(folder))
    , prompts_(standardPrompts(parts.window))
{
    // The editor reports a position in the 我的预设 list. refresh() publishes the presets in the
    // store's order, so the same index finds the preset whose deinterlace choice to apply. A stale
    // or negative index is ignored.
    parts_.editor.onUserPreset = [this](int index) {
        if (index >= 0 && index < static_cast<int>(store_.presets().size()))
            parts_.deinterlace.choose(store_.presets()[static_cast<size_t>(index)].deinterlace);
    };
    // Loads the folder once so the presets are listed from the start.
    refresh();
}

// The window's list parts, the editor among them, go before its children do: the editor's hook
// is never called after this.
UserPresetCommands::~UserPresetCommands() = default;

void UserPresetCommands::refresh()
{
    // Rereads the folder first, so changes made by another running copy or by hand show up as
    // well.
    store_.reload();
    std::vector<catalogue::UserPresetItem> items;
    for (const jobs::UserPreset& p : store_.presets()) {
        const catalogue::PresetRecord* base = catalogue::findPreset(p.settings.presetCode);
        std::string caption = p.description;
        // A preset without a description is captioned with the built-in preset it came from. If
        // that preset is unknown, the caption stays empty.
        if (caption.empty() && base)
            caption = "基于 " + std::string(base->title);
        items.push_back({p.name, caption, p.settings});
    }
    parts_.presets.setUserPresets(std::move(items));
    if (dialog_)
        dialog_->fill();
}

jobs::UserPreset UserPresetCommands::currentSettings() const
{
    jobs::UserPreset preset;
    // A selected row gives its own settings. With no row selected, the settings come from what the
    // preset and deinterlace lists currently show.
    if (const jobs::Job* job = parts_.jobs.find(parts_.rows.selectedJob())) {
        preset.settings = job->settings;
        preset.deinterlace = job->deinterlace;
    } else {
        preset.settings = parts_.presets.shown();
        preset.deinterlace = parts_.deinterlace.shown();
    }
    return preset;
}

bool UserPresetCommands::saveAs()
{
    jobs::UserPreset preset = currentSettings();
    // Settings that name no known preset cannot be saved; the person is asked to choose one first.
    if (!catalogue::findParameters(preset.settings.presetCode)) {
        prompts_.inform(QStringLiteral("请先选择一个预设。"));
        return false;
    }
    // Starts empty and then carries the last typed name and description into each retry.
    Prompts::Named asked;
    for (;;) {
        const auto answer = prompts_.askName(asked);
        if (!answer)
            return false;
        asked = *answer;
        // The name is trimmed before it is checked and stored, so " a " and "a" are the same
        // preset.
        const std::string name = jobs::TrimmedName(std8(asked.name));
        if (const auto problem = jobs::UserPresetNameProblem(name)) {
            prompts_.inform(QStringLiteral("无法保存预设：%1。").arg(qs(*problem)));
            continue;
        }
        const std::string description = std8(asked.description.trimmed());
        // Two limits apply. The UTF-8 byte count is held to four bytes per allowed character, and
        // the count of Qt string units is held to the character limit. Either one being exceeded
        // asks again.
        if (description.size() > jobs::kUserPresetMaxDescriptionChars * 4 ||
            asked.description.trimmed().size() > static_cast<int>(jobs::kUserPresetMaxDescriptionChars)) {
            prompts_.inform(QStringLiteral("无法保存预设：说明太长（最多 %1 个字符）。").arg(jobs::kUserPresetMaxDescriptionChars));
            continue;
        }
        const bool taken = store_.find(name) != nullptr;
        // Declining to replace goes back to the name prompt rather than ending the command.
        if (taken && !prompts_.confirm(QStringLiteral("已有名为“%1”的预设。要替换它吗？").arg(qs(name))))
            continue;
        preset.name = name;
        preset.description = description;
        if (taken) // what a newer program wrote into it stays
            preset.unknownFields = store_.find(name)->unknownFields;
        std::string error;
        // A failed write ends the command without asking again; the store's message is shown.
        if (!store_.save(preset, taken, &error)) {
            prompts_.inform(QStringLiteral("无法保存预设：%1").arg(qs(error)));
            return false;
        }
        refresh();
        return true;
    }
}

bool UserPresetCommands::renamePreset(const QString& name)
{
    std::optional<QString> asked = name;
    for (;;) {
        // Each retry suggests the last text entered, starting from the current name.
        asked = prompts_.askNewName(*asked);
        if (!asked)
            return false;
        const std::string to = jobs::TrimmedName(std8(*asked));
        // Keeping the same name after trimming counts as no rename and returns false without
        // touching the store.
        if (to == std8(name))
            return false;
        if (const auto problem = jobs::UserPresetNameProblem(to)) {
            prompts_.inform(QStringLiteral("无法重命名：%1。").arg(qs(*problem)));
            continue;
        }
        // Renaming onto an existing name is never offered as a replacement; the person must pick
        // another name.
        if (store_.find(to)) {
            prompts_.inform(QStringLiteral("无法重命名：已有名为“%1”的预设。").arg(qs(to)));
            continue;
        }
        std::string error;
        const bool renamed = store_.rename(std8(name), to, &error);
        if (!renamed)
            prompts_.inform(QStringLiteral("无法重命名：%1").arg(qs(error)));
        // Refreshes even after a failure, so the lists show whatever the folder now holds.
        refresh();
        if (renamed && dialog_)
            dialog_->select(qs(to));
        return renamed;
    }
}

bool UserPresetCommands::deletePreset(const QString& name)
{
    if (!prompts_.confirm(QStringLiteral("要删除预设“%1”吗？列表中已用它设置的文件不受影响。").arg(name)))
        return false;
    std::string error;
    // Only the stored preset goes. The refresh() below updates both lists either way.
    const bool removed = store_.remove(std8(name), &error);
    if (!removed)
        prompts_.inform(QStringLiteral("无法删除：%1").arg(qs(error)));
    refresh();
    return removed;
}

bool UserPresetCommands::exportPreset(const QString& name)
{
    // The save dialog is prefilled with the store's file name for this preset.
    const QString path = prompts_.exportFile(qs(jobs::UserPresetFileName(std8(name))));
    if (path.isEmpty())
        return false;
    std::string error;
    if (!store_.exportTo(std8(name), std8(path), &error)) {
        prompts_.inform(QStringLiteral("无法导出：%1").arg(qs(error)));
        return false;
    }
    return true;
}

bool UserPresetCommands::importPreset()
{
    const QString path = prompts_.importFile();
    if (path.isEmpty())
        return false;
    std::string error;
    // The read is capped at the store's maximum file size, so an oversized file fails here with
    // the reader's message.
    const auto text = jobs::ReadSmallFile(std8(path), jobs::kUserPresetMaxFileBytes, &error);
    if (!text) {
        prompts_.inform(QStringLiteral("无法导入 %1：%2").arg(path, qs(error)));
        return false;
    }
    const jobs::UserPresetRead read = jobs::ReadUserPreset(*text);
    if (!read.preset) {
        prompts_.inform(QStringLiteral("无法导入 %1：%2").arg(path, qs(read.error)));
        return false;
    }
    std::string name = read.preset->name;
    bool replace = false;
    // Loops while the name is taken and the person has not agreed to replace. An invalid new name
    // is reported and reset to the file's own, which is taken, so the question comes again.
    while (store_.find(name) && !replace) {
        if (prompts_.confirm(QStringLiteral("已有名为“%1”的预设。要用导入的预设替换它吗？").arg(qs(name)))) {
            replace = true;
            break;
        }
        const auto other = prompts_.askNewName(qs(name));
        if (!other)
            return false;
        name = jobs::TrimmedName(std8(*other));
        if (const auto problem = jobs::UserPresetNameProblem(name)) {
            prompts_.inform(QStringLiteral("无法导入：%1。").arg(qs(*problem)));
            name = read.preset->name;
        }
    }
    // An empty name tells importText to keep the file's own name. A different name is passed only
    // when the person chose one.
    const auto imported = store_.importText(*text, replace, name == read.preset->name ? std::string() : name);
    if (!imported.ok)
        prompts_.inform(QStringLiteral("无法导入 %1：%2").arg(path, qs(imported.error)));
    refresh();
    // The dialog selects the name the store actually used, not the one asked for.
    if (imported.ok && dialog_)
        dialog_->select(qs(imported.name));
    return imported.ok;
}

UserPresetDialog& UserPresetCommands::dialog()
{
    // Created once and parented to the window, so it is deleted with the window. It is refilled on
    // every call.
    if (!dialog_)
        dialog_ = new UserPresetDialog(*this, parts_.window);
    dialog_->fill();
    return *dialog_;
}

void UserPresetCommands::manage()
{
    // Reloads the folder before showing, so the dialog opens on current contents.
    refresh();
    dialog().exec();
}

UserPresetDialog::UserPresetDialog(UserPresetCommands& commands, QWidget* parent)
    : QDialog(parent)
    , commands_(commands)
{
    setObjectName(QStringLiteral("userPresetDialog"));
    setWindowTitle(QStringLiteral("管理我的预设"));
    resize(520, 340);
    auto* layout = new QHBoxLayout(this);
    userPresetList = new QListWidget(this);
    userPresetList->setObjectName(QStringLiteral("userPresetList"));
    layout->addWidget(userPresetList, 1);
    auto* column = new QVBoxLayout;
    // autoDefault is off so pressing Enter in the list does not fire whichever button last had
    // focus.
    const auto button = [&](const char* name, const QString& text) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        b->setAutoDefault(false);
        column->addWidget(b);
        return b;
    };
    renameButton = button("renameButton", QStringLiteral("重命名…"));
    deleteButton = button("deleteButton", QStringLiteral("删除"));
    exportButton = button("exportButton", QStringLiteral("导出…"));
    importButton = button("importButton", QStringLiteral("导入…"));
    column->addStretch(1);
    closeButton = button("closeButton", QStringLiteral("关闭"));
    layout->addLayout(column);

    connect(renameButton, &QPushButton::clicked, this, [this] { commands_.renamePreset(selectedName()); });
    connect(deleteButton, &QPushButton::clicked, this, [this] { commands_.deletePreset(selectedName()); });
    connect(exportButton, &QPushButton::clicked, this, [this] { commands_.exportPreset(selectedName()); });
    connect(importButton, &QPushButton::clicked, this, [this] { commands_.importPreset(); });
    // Closing accepts the dialog. Changes are already written by each command, so there is nothing
    // to apply.
    connect(closeButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(userPresetList, &QListWidget::currentRowChanged, this, &UserPresetDialog::updateButtons);
}

void UserPresetDialog::fill()
{
    // Remembers the selection by name, because clearing the list drops it.
    const QString keep = selectedName();
    userPresetList->clear();
    for (const jobs::UserPreset& p : commands_.store().presets()) {
        auto* item = new QListWidgetItem(qs(p.name), userPresetList);
        // The name is also kept in the item's data, which selectedName and select compare against,
        // separately from the display text.
        item->setData(Qt::UserRole, qs(p.name));
        const catalogue::PresetRecord* base = catalogue::findPreset(p.settings.presetCode);
        QString tip = qs(p.description);
        if (base)
            tip += (tip.isEmpty() ? QString() : QStringLiteral("\n")) + QStringLiteral("基于 %1").arg(qs(std::string(base->title)));
        item->setToolTip(tip);
    }
    // If the previous selection is gone, for example after a delete, the first row is chosen; an
    // empty list stays unselected.
    if (!select(keep) && userPresetList->count() > 0)
        userPresetList->setCurrentRow(0);
    // Called directly so the buttons match the final selection even when no row change was
    // signalled.
    updateButtons();
}

QString UserPresetDialog::selectedName() const
{
    const QListWidgetItem* item = userPresetList->currentItem();
    // An empty string means no row is current. updateButtons relies on this to disable the
    // per-preset buttons.
    return item ? item->data(Qt::UserRole).toString() : QString();
}

bool UserPresetDialog::select(const QString& name)
{
    // Returns at the first row whose stored name matches; false leaves the current row unchanged.
    for (int i = 0; i < userPresetList->count(); ++i) {
        if (userPresetList->item(i)->data(Qt::UserRole).toString() == name) {
            userPresetList->setCurrentRow(i);
            return true;
        }
    }
    return false;
}

void UserPresetDialog::updateButtons()
{
    // Import and close stay enabled; only the commands that need a preset follow the selection.
    const bool chosen = !selectedName().isEmpty();
    renameButton->setEnabled(chosen);
    deleteButton->setEnabled(chosen);
    exportButton->setEnabled(chosen);
}

} // namespace zemlo::app
