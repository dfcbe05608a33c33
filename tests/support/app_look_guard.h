#pragma once

#include <QApplication>
#include <QPalette>
#include <QString>

namespace zemlo::test {

// Skins dress the whole application; each test leaves it as it found it.
class AppLookGuard {
public:
    AppLookGuard() : sheet_(qApp->styleSheet()), palette_(QApplication::palette()) {}
    ~AppLookGuard()
    {
        qApp->setStyleSheet(sheet_);
        QApplication::setPalette(palette_);
    }

private:
    QString sheet_;
    QPalette palette_;
};

} // namespace zemlo::test
