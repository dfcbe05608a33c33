#pragma once
// The one line a second `zemlo` sends to the running window: a JSON array with one entry per
// file, a text for a name that is UTF-8, else {"bytes": base64 of the name}, so no name loses a
// byte on the way. Names are absolute.

#include <QByteArray>
#include <QStringList>

namespace zemlo::app {

// Names as list::pathFromBytes() makes them; the line ends with "\n".
QByteArray encodeHandOver(const QStringList& files);

// The files of one message, cleaned; entries that are not absolute or hold a NUL byte are left
// out (no file has such a name). False when the line is not such a message.
bool decodeHandOver(const QByteArray& line, QStringList& files);

} // namespace zemlo::app
