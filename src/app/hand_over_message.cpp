/*
 * Encodes and decodes the one-line message that carries file names between processes. Each name's
 * raw bytes go out as a JSON string when they are valid UTF-8, else as a base64 object. Decoding
 * reverses this and keeps only absolute names.
 */
#include "app/hand_over_message.h"

#include "list/path_bytes.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace zemlo::app {

namespace {

const QString BytesKey = QStringLiteral("bytes");

} // namespace

QByteArray encodeHandOver(const QStringList& files)
{
    QJsonArray list;
    for (const QString& file : files) {
        const QByteArray bytes = list::pathBytes(file);
        if (list::isValidUtf8(bytes))
            list.append(QString::fromUtf8(bytes));
        else
            list.append(QJsonObject{{BytesKey, QString::fromLatin1(bytes.toBase64())}});
    }
    // Compact output has no line breaks inside it, so the trailing newline can mark where the
    // message ends.
    return QJsonDocument(list).toJson(QJsonDocument::Compact) + '\n';
}

bool decodeHandOver(const QByteArray& line, QStringList& files)
{
    const QJsonDocument doc = QJsonDocument::fromJson(line.trimmed());
    if (!doc.isArray())
        return false;
    QStringList decoded;
    for (const QJsonValue& v : doc.array()) {
        QByteArray bytes;
        if (v.isString()) {
            bytes = v.toString().toUtf8();
        } else if (v.isObject() && v.toObject().value(BytesKey).isString()) {
            const auto result = QByteArray::fromBase64Encoding(v.toObject().value(BytesKey).toString().toLatin1(),
                                                               QByteArray::AbortOnBase64DecodingErrors);
            // One malformed base64 entry rejects the whole message, not just that entry.
            if (!result)
                return false;
            bytes = result.decoded;
        } else {
            return false;
        }
        // Only absolute paths: the newcomer's working folder means nothing here.
        if (!bytes.startsWith('/') || bytes.contains('\0'))
            continue;
        decoded << QDir::cleanPath(list::pathFromBytes(bytes));
    }
    // Appended only once every entry has decoded, so a rejected message leaves files as it was.
    files += decoded;
    return true;
}

} // namespace zemlo::app
