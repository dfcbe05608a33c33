/*
 * Builds the about dialog by hand at a fixed 360 by 200 size, placing every child at absolute
 * pixel coordinates. Plain labels and link labels come from two helpers; the links are escaped
 * rich text handed to the desktop when clicked, and the OK button accepts the dialog.
 */
#include "app/about_dialog.h"

#include "app/main_form.h"
#include "app/pictures.h"

#include <QFont>
#include <QLabel>
#include <QPushButton>

namespace zemlo::app {

namespace {

// The parent owns the label, so Qt deletes it with the dialog.
QLabel* makeLabel(QWidget* parent, const char* name, const QString& text, const QRect& geometry)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(geometry);
    return label;
}

QLabel* makeLink(QWidget* parent, const char* name, const QString& url, const QString& text,
                 const QRect& geometry)
{
    // The URL and the text are both HTML-escaped, so an & or a < in either cannot break the
    // anchor.
    QLabel* link = makeLabel(parent, name,
                             QStringLiteral("<a href=\"%1\">%2</a>").arg(url.toHtmlEscaped(), text.toHtmlEscaped()),
                             geometry);
    link->setTextFormat(Qt::RichText);
    // TextBrowserInteraction lets the link be clicked or reached from the keyboard, and
    // open-external-links passes the URL to the desktop to open.
    link->setTextInteractionFlags(Qt::TextBrowserInteraction);
    link->setOpenExternalLinks(true);
    return link;
}

} // namespace

TForm2::TForm2(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("TForm2"));
    setWindowTitle(QStringLiteral("关于软件"));
    // The size is fixed because no layout moves the children when the dialog resizes.
    setFixedSize(360, 200);

    iconLabel = makeLabel(this, "iconLabel", QString(), QRect(20, 20, 64, 64));
    iconLabel->setPixmap(picture(QStringLiteral("zemlo")));

    productLabel = makeLabel(this, "productLabel", QString::fromLatin1(ProductName), QRect(100, 20, 240, 30));
    QFont big = productLabel->font();
    // The product name is six points larger than the label's default font, and bold.
    big.setPointSize(big.pointSize() + 6);
    big.setBold(true);
    productLabel->setFont(big);
    versionLabel = makeLabel(this, "versionLabel", QString::fromUtf8(ProductVersionText), QRect(100, 56, 240, 22));

    websiteLabel = makeLabel(this, "websiteLabel", QStringLiteral("官方网站："), QRect(20, 100, 90, 22));
    websiteLink = makeLink(this, "websiteLink", QString::fromLatin1(HomePageUrl),
                           QString::fromLatin1(HomePageUrl), QRect(110, 100, 230, 22));
    mailLabel = makeLabel(this, "mailLabel", QStringLiteral("支持E-Mail："), QRect(20, 126, 90, 22));
    // The mailto: prefix makes the link open a mail program instead of a browser.
    mailLink = makeLink(this, "mailLink", QStringLiteral("mailto:") + QString::fromLatin1(SupportMailAddress),
                        QString::fromLatin1(SupportMailAddress), QRect(110, 126, 230, 22));

    okButton = new QPushButton(QStringLiteral("确定"), this);
    okButton->setObjectName(QStringLiteral("okButton"));
    okButton->setGeometry(140, 160, 80, 28);
    // As the default button it is pressed by Enter.
    okButton->setDefault(true);
    connect(okButton, &QPushButton::clicked, this, &QDialog::accept);
}

} // namespace zemlo::app
