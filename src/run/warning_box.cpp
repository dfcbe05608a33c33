/*
 * Shows each warning in its own window-modal message box, which deletes itself once it is closed.
 */
#include "run/warning_box.h"

#include <QCoreApplication>
#include <QMessageBox>

namespace zemlo::run {

void WarningBoxes::showWarning(const QString& text)
{
    auto* box = new QMessageBox(QMessageBox::Warning, QCoreApplication::applicationName(), text, QMessageBox::Ok,
                                parent_.data());
    box->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once, unlike exec().
    box->open();
}

} // namespace zemlo::run
