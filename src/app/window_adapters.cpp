/*
 * Shows the main window's messages through an information hook when one is set; otherwise it uses
 * real message boxes.
 */
#include "app/window_adapters.h"

#include <QMessageBox>

namespace zemlo::app {

void TForm1::ListWindowView::showInformation(const QString& text)
{
    // showInformation blocks on a modal box until it is closed.
    if (form_.informationBox_)
        form_.informationBox_(text);
    else
        QMessageBox::information(&form_, QStringLiteral("提示"), text, QMessageBox::Ok);
}

void TForm1::ListWindowView::showNotice(const QString& text)
{
    if (form_.informationBox_) {
        form_.informationBox_(text);
        return;
    }
    // A notice does not block. The box is modeless, shown and left to delete itself when closed,
    // so this returns at once.
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("提示"), text, QMessageBox::Ok, &form_);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

} // namespace zemlo::app
