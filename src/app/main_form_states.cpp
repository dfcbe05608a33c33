/*
 * Sets which commands can be used and what the status line says. Each Set*Enabled method switches
 * one command group's buttons and menu actions together, and GroupEnabled reads that state back
 * from one control of the group. ApplySituation takes a row of the situation table from commandsIn
 * and, for each group not marked Keep, sets the result of switched() on the change, the current
 * state and whether rows remain; the Apply*State methods are the entry points for each event.
 * ShowBatchFigures and RefreshStatusLine build the window title and status text, sharing
 * batchStatus_, batchRunning_ and batchStatusFresh_.
 */
#include "app/main_form.h"

#include "app/drop_target.h"

#include "list/progress_texts.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <initializer_list>
#include <QToolButton>

// The command states: the situation table applied to the controls, and the status line.

namespace zemlo::app {

// Covers the toolbar button, the add items of both the File menu and the add popup, and list
// import.
void TForm1::SetAddEnabled(bool on)
{
    bsSkinMenuSpeedButton1->setEnabled(on);
    for (QAction* item : {Item111, Item121, N21, N11111, N2222, N3331, importListItem})
        item->setEnabled(on);
}

void TForm1::SetRemoveEnabled(bool on)
{
    bsSkinButton7->setEnabled(on);
    N13->setEnabled(on);
}

void TForm1::SetClearEnabled(bool on)
{
    bsSkinButton8->setEnabled(on);
    N14->setEnabled(on);
    // Export follows the Clear state.
    exportListItem->setEnabled(on);
}

void TForm1::SetRenameEnabled(bool on)
{
    bsSkinButton21->setEnabled(on);
    N26->setEnabled(on);
}

void TForm1::SetStartEnabled(bool on)
{
    bsSkinButton2->setEnabled(on);
    N7->setEnabled(on);
}

void TForm1::SetStopEnabled(bool on)
{
    bsSkinButton10->setEnabled(on);
    N8->setEnabled(on);
}

void TForm1::SetPauseEnabled(bool on)
{
    bsSkinButton11->setEnabled(on);
    N10->setEnabled(on);
}

void TForm1::SetResumeEnabled(bool on)
{
    bsSkinButton12->setEnabled(on);
    N11->setEnabled(on);
}

void TForm1::SetMoveEnabled(bool on)
{
    moveUpButton->setEnabled(on);
    moveDownButton->setEnabled(on);
    moveUpItem->setEnabled(on);
    moveDownItem->setEnabled(on);
}

// Both buttons sit at one toolbar spot, so each of these two hides one before showing the other.
void TForm1::ShowPauseButton()
{
    bsSkinButton12->hide();
    bsSkinButton11->show();
}

void TForm1::ShowResumeButton()
{
    bsSkinButton11->hide();
    bsSkinButton12->show();
}

// raise() brings the placeholder back above the list panel. When a drop target exists, both the
// placeholder and the list's viewport are handed to it on each call.
void TForm1::ShowPlaceholder()
{
    placeholderPanel->show();
    placeholderPanel->raise();

    if (dropTarget_) {
        for (QWidget* target : {static_cast<QWidget*>(placeholderPanel), lvFiles->viewport()})
            dropTarget_->watch(target);
    }
}

// Only hides; the drop target keeps watching both widgets.
void TForm1::HidePlaceholder()
{
    placeholderPanel->hide();
}

// Disables every settings list, the two preset lists and the browse button.
void TForm1::LockSettingsControls()
{
    for (FixedComboBox* list : {bsSkinComboBox1, bsSkinComboBox2, bsSkinComboBox9, bsSkinComboBox3,
                                bsSkinComboBox10, bsSkinComboBox4})
        list->setEnabled(false);
    deinterlaceList->setEnabled(false);
    for (QWidget* tool : std::initializer_list<QWidget*>{cropList, denoiseList, burnSubtitlesList, loudnessList})
        tool->setEnabled(false);
    cropEdgesEdit->setEnabled(false && cropList->currentIndex() == 2);
    bsSkinOfficeComboBox2->setEnabled(false);
    // Show the disabled look at once, not at the next paint cycle.
    bsSkinOfficeComboBox2->repaint();
    bsSkinOfficeComboBox1->setEnabled(false);
    bsSkinButton5->setEnabled(false);
}

void TForm1::UnlockSettingsControls()
{
    for (FixedComboBox* list : {bsSkinComboBox1, bsSkinComboBox2, bsSkinComboBox9, bsSkinComboBox3,
                                bsSkinComboBox10, bsSkinComboBox4})
        list->setEnabled(true);
    deinterlaceList->setEnabled(true);
    for (QWidget* tool : std::initializer_list<QWidget*>{cropList, denoiseList, burnSubtitlesList, loudnessList})
        tool->setEnabled(true);
    // The edge field is enabled only while cropList's current index is 2.
    cropEdgesEdit->setEnabled(true && cropList->currentIndex() == 2);
    bsSkinOfficeComboBox2->setEnabled(true);
    bsSkinOfficeComboBox1->setEnabled(true);
    bsSkinButton5->setEnabled(true);
}

// Settings has no single setter; it maps to the lock or unlock of all the settings controls.
void TForm1::SetGroupEnabled(CommandGroup group, bool on)
{
    switch (group) {
    case CommandGroup::Add: SetAddEnabled(on); break;
    case CommandGroup::Remove: SetRemoveEnabled(on); break;
    case CommandGroup::Clear: SetClearEnabled(on); break;
    case CommandGroup::Rename: SetRenameEnabled(on); break;
    case CommandGroup::Start: SetStartEnabled(on); break;
    case CommandGroup::Stop: SetStopEnabled(on); break;
    case CommandGroup::Pause: SetPauseEnabled(on); break;
    case CommandGroup::Resume: SetResumeEnabled(on); break;
    case CommandGroup::Settings: on ? UnlockSettingsControls() : LockSettingsControls(); break;
    case CommandGroup::Move: SetMoveEnabled(on); break;
    }
}

// Each group's state is read from one member control, kept in step by the setters; Settings is
// read from bsSkinButton5, which lock and unlock switch with the rest. The final false covers
// values outside the enum.
bool TForm1::GroupEnabled(CommandGroup group) const
{
    switch (group) {
    case CommandGroup::Add: return bsSkinMenuSpeedButton1->isEnabled();
    case CommandGroup::Remove: return bsSkinButton7->isEnabled();
    case CommandGroup::Clear: return bsSkinButton8->isEnabled();
    case CommandGroup::Rename: return bsSkinButton21->isEnabled();
    case CommandGroup::Start: return bsSkinButton2->isEnabled();
    case CommandGroup::Stop: return bsSkinButton10->isEnabled();
    case CommandGroup::Pause: return bsSkinButton11->isEnabled();
    case CommandGroup::Resume: return bsSkinButton12->isEnabled();
    case CommandGroup::Settings: return bsSkinButton5->isEnabled();
    case CommandGroup::Move: return moveUpButton->isEnabled();
    }
    return false;
}

// The groups array is indexed by each CommandGroup's numeric value, from 0 up to
// CommandGroupCount. A row's showPause only ever shows the Pause button; a row without it leaves
// whichever of the pair is visible.
void TForm1::ApplySituation(Situation situation, bool rowsRemain)
{
    const SituationCommands& row = commandsIn(situation);
    for (int g = 0; g < CommandGroupCount; ++g) {
        const auto group = static_cast<CommandGroup>(g);
        const Switch change = row.groups[static_cast<std::size_t>(g)];
        if (change != Switch::Keep)
            SetGroupEnabled(group, switched(change, GroupEnabled(group), rowsRemain));
    }
    if (row.showPause)
        ShowPauseButton();
}

void TForm1::ApplyStartupState()
{
    // The placeholder is shown whether or not rows exist.
    ApplySituation(Situation::StartUp, !Jobs_.empty());
    ShowPlaceholder();
}

void TForm1::ApplyFileAddedState()
{
    ApplySituation(Situation::FileAdded, !Jobs_.empty());
}

void TForm1::ApplyRowRemovedState(bool rowsRemain)
{
    // The caller supplies rowsRemain here instead of it being read from Jobs_.
    ApplySituation(Situation::RowRemoved, rowsRemain);
}

void TForm1::ApplyListClearedState()
{
    ApplySituation(Situation::ListCleared, !Jobs_.empty());
}

void TForm1::ApplyStartState()
{
    ApplySituation(Situation::Started, !Jobs_.empty());
}

void TForm1::ApplyPauseState()
{
    ApplySituation(Situation::Paused, !Jobs_.empty());
}

void TForm1::ApplyResumeState()
{
    ApplySituation(Situation::Resumed, !Jobs_.empty());
}

void TForm1::ApplyStopBeginState()
{
    ApplySituation(Situation::Stopping, !Jobs_.empty());
}

void TForm1::ApplyStopEndState()
{
    ApplySituation(Situation::Stopped, !Jobs_.empty());
}

// Marks the batch text as fresh, so RefreshStatusLine prefers it to the selected row's folder, and
// holds size sampling while running. With finished 3, total 10, percent 42 and secondsLeft −1 the
// text is "3/10 · 42%" with no time-left part. When idle with total 10, succeeded 6 and failed 1,
// other is 3, giving the stopped message; with other 0 it is the completed one.
void TForm1::ShowBatchFigures(const run::BatchFigures& f)
{
    batchRunning_ = f.running;
    batchStatusFresh_ = true;
    if (sizeSampling_)
        sizeSampling_->setHeld(f.running);
    if (f.running) {
        QString progress = QStringLiteral("%1/%2 · %3%").arg(f.finished).arg(f.total).arg(f.percent);
        if (f.secondsLeft >= 0)
            progress += QStringLiteral(" · 剩余 ") + list::timeLeftText(f.secondsLeft);
        setWindowTitle(QStringLiteral("Zemlo — ") + progress);
        batchStatus_ = QStringLiteral("正在转换：") + progress;
    } else {
        setWindowTitle(QStringLiteral("Zemlo"));
        const int other = f.total - f.succeeded - f.failed;
        batchStatus_ = (other > 0 ? QStringLiteral("转换已停止：%1 个成功，%2 个失败，%3 个未完成").arg(f.succeeded).arg(f.failed).arg(other)
                                  : QStringLiteral("转换完成：%1 个成功，%2 个失败").arg(f.succeeded).arg(f.failed));
    }
    RefreshStatusLine();
}

// Picks the text in order: a failed selected job's reason, else, when idle and the batch text is
// not fresh, the selected file's folder, else batchStatus_. When idle and the selection has not
// failed, a non-empty size total is appended. The label gets the text elided in the middle to its
// width, and the tooltip gets it in full. 0 is looked up when jobRows_ is absent.
void TForm1::RefreshStatusLine()
{
    const jobs::Job* selected = Jobs_.find(jobRows_ ? jobRows_->selectedJob() : 0);
    QString text = batchStatus_;
    if (selected && selected->state == jobs::JobState::Failed)
        text = QString::fromStdString(selected->reason);
    else if (selected && !batchRunning_ && !batchStatusFresh_)
        // The list shows only the file's name; where it lies is said here.
        text = QStringLiteral("所在文件夹：") +
               QDir::toNativeSeparators(QFileInfo(QString::fromStdString(selected->source)).absolutePath());
    if (!batchRunning_ && sizeSampling_ && !(selected && selected->state == jobs::JobState::Failed)) {
        if (const QString total = sizeSampling_->totalText(); !total.isEmpty())
            text = text.isEmpty() ? total : text + QStringLiteral("  ·  ") + total;
    }
    statusLine->setText(statusLine->fontMetrics().elidedText(text, Qt::ElideMiddle, statusLine->width()));
    statusLine->setToolTip(text);
}

void TForm1::ApplyBatchCompleteState()
{
    // A batch can end while paused (the pause landing on its last frames): the table brings 暂停
    // back for the next one.
    ApplySituation(Situation::BatchComplete, !Jobs_.empty());
}

} // namespace zemlo::app
