#pragma once
// The main window's side of the run's and the list's window interfaces: what a batch and a list
// change around them (command states, placeholder, preview, boxes, the desktop session).

#include "app/main_form.h"
#include "list/list_window.h"
#include "run/batch_runner.h"

#include <QPlainTextEdit>

namespace zemlo::app {

// The run switches the window's command states through this view.
class TForm1::RunWindowView : public run::RunWindow {
public:
    explicit RunWindowView(TForm1& form) : form_(form) {}
    void applyStartState() override
    {
        form_.ApplyStartState();
        if (form_.desktopSession_)
            form_.desktopSession_->batchStarted();
    }
    void applyStopBeginState() override { form_.ApplyStopBeginState(); }
    void applyStopEndState() override
    {
        form_.ApplyStopEndState();
        if (form_.desktopSession_)
            form_.desktopSession_->batchEnded(form_.Jobs_);
    }
    void applyBatchCompleteState() override
    {
        form_.ApplyBatchCompleteState();
        if (form_.desktopSession_)
            form_.desktopSession_->batchEnded(form_.Jobs_);
    }
    void showBatchFigures(const run::BatchFigures& figures) override { form_.ShowBatchFigures(figures); }
    void logLine(const QString& line) override { form_.mmoLog->appendPlainText(line); }

private:
    TForm1& form_;
};

// What the list commands change around the list: command states, placeholder, preview, messages.
class TForm1::ListWindowView : public list::ListWindow {
public:
    explicit ListWindowView(TForm1& form) : form_(form) {}
    void fileAdded() override
    {
        form_.HidePlaceholder();
        form_.ApplyFileAddedState();
    }
    void rowRemoved(bool rowsRemain) override
    {
        form_.ApplyRowRemovedState(rowsRemain);
        if (!rowsRemain)
            form_.ShowPlaceholder();
    }
    void listCleared() override
    {
        form_.ApplyListClearedState();
        form_.ShowPlaceholder();
    }
    void setPreviewFileName(const QString& path) override { form_.previewPane_->setFileName(path); }
    void openPreviewFile() override { form_.OpenPreviewFile(); }
    void stopPreview() override { form_.StopPreview(); }
    void resetPreviewSlider() override { form_.bsSkinSlider1->setValue(0); }
    jobs::NamePolicy outputNames() const override { return form_.outputNames(); }
    void showInformation(const QString& text) override;
    void showNotice(const QString& text) override;

private:
    TForm1& form_;
};

} // namespace zemlo::app
