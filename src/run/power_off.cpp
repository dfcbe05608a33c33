/*
 * Builds logind's PowerOff method call and sends it on the system bus without waiting for a reply;
 * with no system bus connection, nothing is sent.
 */
#include "run/power_off.h"

#include <QDBusConnection>
#include <QDBusPendingCall>

namespace zemlo::run {

QDBusMessage powerOffRequest()
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                                       QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PowerOff"));
    // The call's single boolean argument is the interactive flag.
    call << false;
    return call;
}

void requestPowerOff()
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (bus.isConnected())
        bus.asyncCall(powerOffRequest());
}

} // namespace zemlo::run
