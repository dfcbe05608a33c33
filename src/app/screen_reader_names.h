#pragma once
// What a screen reader says of each control of the main window: a name for every control, and a
// description where a picture is all a sighted user sees.

#include <QList>

class QWidget;

namespace zemlo::app {

class TForm1;

void nameForScreenReaders(TForm1& form);

// Controls under `root` a screen reader would announce without a name; empty when all have one.
QList<QWidget*> namelessControls(QWidget* root);

} // namespace zemlo::app
