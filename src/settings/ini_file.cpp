#include "settings/ini_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>
#include <optional>

namespace zemlo::settings {

namespace {

const QByteArray kBom("\xEF\xBB\xBF");

struct Lines {
    QStringList lines;
    bool bom = false;
    QString eol = QStringLiteral("\n");
};

Lines loadLines(const QString& path)
{
    Lines result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return result;
    QByteArray data = file.readAll();
    if (data.startsWith(kBom)) {
        result.bom = true;
        data.remove(0, kBom.size());
    }
    const QString text = QString::fromUtf8(data);
    const qsizetype firstBreak = text.indexOf(QLatin1Char('\n'));
    if (firstBreak > 0 && text.at(firstBreak - 1) == QLatin1Char('\r'))
        result.eol = QStringLiteral("\r\n");
    result.lines = text.split(QLatin1Char('\n'));
    // A final line end leaves one empty piece behind; it is not a line of the file.
    if (!result.lines.isEmpty() && result.lines.last().isEmpty())
        result.lines.removeLast();
    for (QString& line : result.lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    }
    return result;
}

std::optional<QString> sectionName(const QString& line)
{
    const QString trimmed = line.trimmed();
    if (!trimmed.startsWith(QLatin1Char('[')))
        return std::nullopt;
    const qsizetype close = trimmed.indexOf(QLatin1Char(']'));
    if (close < 0)
        return std::nullopt;
    return trimmed.mid(1, close - 1).trimmed();
}

bool isComment(const QString& line)
{
    const QString trimmed = line.trimmed();
    return trimmed.startsWith(QLatin1Char(';')) || trimmed.startsWith(QLatin1Char('#'));
}

// Key and value of a key line; nullopt for blank, comment and section lines.
std::optional<std::pair<QString, QString>> keyValue(const QString& line)
{
    if (isComment(line) || sectionName(line))
        return std::nullopt;
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq < 0)
        return std::nullopt;
    return std::make_pair(line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
}

bool sameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// A line break inside a value would start a new line of the file; keep the value on one line.
QString oneLine(QString value)
{
    value.replace(QLatin1Char('\r'), QLatin1Char(' '));
    value.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return value;
}

} // namespace

IniFile::IniFile(QString path)
    : path_(std::move(path))
{
}

bool IniFile::exists() const
{
    return QFileInfo(path_).isFile();
}

QString IniFile::readString(const QString& section, const QString& key, const QString& defaultValue) const
{
    const Lines file = loadLines(path_);
    bool inSection = false;
    for (const QString& line : file.lines) {
        if (const auto name = sectionName(line)) {
            inSection = sameName(*name, section);
            continue;
        }
        if (!inSection)
            continue;
        if (const auto kv = keyValue(line); kv && sameName(kv->first, key))
            return kv->second;
    }
    return defaultValue;
}

bool IniFile::writeString(const QString& section, const QString& key, const QString& value,
                          QString* error) const
{
    Lines file = loadLines(path_);
    const QString keyLine = key + QLatin1Char('=') + oneLine(value);

    int sectionLine = -1;
    int insertAt = -1; // just after the section's last key line
    int keyAt = -1;
    for (int i = 0; i < file.lines.size(); ++i) {
        const QString& line = file.lines[i];
        if (const auto name = sectionName(line)) {
            if (sectionLine >= 0)
                break; // left the section
            if (sameName(*name, section)) {
                sectionLine = i;
                insertAt = i + 1;
            }
            continue;
        }
        if (sectionLine < 0)
            continue;
        if (const auto kv = keyValue(line)) {
            insertAt = i + 1;
            if (sameName(kv->first, key)) {
                keyAt = i;
                break;
            }
        }
    }

    if (keyAt >= 0)
        file.lines[keyAt] = keyLine;
    else if (sectionLine >= 0)
        file.lines.insert(insertAt, keyLine);
    else
        file.lines << QLatin1Char('[') + section + QLatin1Char(']') << keyLine;

    QByteArray data = file.bom ? kBom : QByteArray();
    for (const QString& line : file.lines)
        data += (line + file.eol).toUtf8();

    const auto fail = [&](const QString& reason) {
        if (error)
            *error = QStringLiteral("无法写入文件 \"%1\"：%2").arg(QDir::toNativeSeparators(path_), reason);
        return false;
    };

    const QString folder = QFileInfo(path_).absolutePath();
    if (!QDir().mkpath(folder))
        return fail(QStringLiteral("无法创建文件夹 \"%1\"").arg(folder));
    QSaveFile out(path_);
    if (!out.open(QIODevice::WriteOnly))
        return fail(out.errorString());
    if (out.write(data) != data.size()) {
        const QString reason = out.errorString();
        out.cancelWriting();
        return fail(reason);
    }
    if (!out.commit())
        return fail(out.errorString());
    return true;
}

} // namespace zemlo::settings
