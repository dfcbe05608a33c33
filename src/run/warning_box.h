#pragma once
// The run's warnings as message boxes: the application title, the exclamation icon, one OK button.
// Each box is shown without a nested event loop, so conversions and further notifications go on
// while it is open; several failures give several boxes.

#include "run/run_interfaces.h"

#include <QPointer>

class QWidget;

namespace zemlo::run {

class WarningBoxes final : public MessageSink {
public:
    explicit WarningBoxes(QWidget* parent) : parent_(parent) {}
    void showWarning(const QString& text) override;

private:
    QPointer<QWidget> parent_;
};

} // namespace zemlo::run
