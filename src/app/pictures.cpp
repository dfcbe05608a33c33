/*
 * Loads the window's pictures from compiled-in resources, registering them on first use; an
 * unknown name gives a null pixmap.
 */
#include "app/pictures.h"

#include <QFile>

// Q_INIT_RESOURCE must be used outside any namespace.
static void registerAppPictures()
{
    Q_INIT_RESOURCE(app_pictures);
}

namespace zemlo::app {

void initPictures()
{
    // A function-local static runs the registration once, even with concurrent first calls.
    static const bool registered = (registerAppPictures(), true);
    (void)registered;
}

QPixmap toolbarPicture(int index)
{
    return picture(QStringLiteral("toolbar_%1").arg(index, 2, 10, QLatin1Char('0')));
}

QPixmap picture(const QString& name)
{
    initPictures();
    const QString path = QStringLiteral(":/app/%1.png").arg(name);
    if (!QFile::exists(path))
        return {};
    return QPixmap(path);
}

} // namespace zemlo::app
