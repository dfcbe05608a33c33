#pragma once
// Powering the machine off at the end of a batch: logind's PowerOff over the system bus. Whether
// this session may do so is polkit's decision; a refusal leaves the machine running, silently.

#include <QDBusMessage>

namespace zemlo::run {

// The method call sent to logind. Not interactive: the batch may end with nobody at the machine,
// and an authentication prompt would only wait there.
QDBusMessage powerOffRequest();

// Sends the request without waiting for the answer.
void requestPowerOff();

} // namespace zemlo::run
