/*
 * Converts filesystem paths to QString and reads or writes whole files; an unopenable file reads
 * as an empty array.
 */
#pragma once
// Small file helpers shared by the settings tests.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <filesystem>

namespace zemlo::test {

inline QString qpath(const std::filesystem::path& path)
{
    return QString::fromStdString(path.string());
}

inline QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void writeAll(const QString& path, const QByteArray& data)
{
    QFile file(path);
    // A file that cannot be opened is silently left unwritten.
    if (file.open(QIODevice::WriteOnly))
        file.write(data);
}

} // namespace zemlo::test
