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

// The file as lines. Each line keeps its original bytes so that a write leaves every line it does
// not change exactly as it was, even text that is not valid UTF-8.
struct Lines {
    QList<QByteArray> raw;
    QStringList text;
    bool bom = false;
    QByteArray eol = "\n";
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
    const qsizetype firstBreak = data.indexOf('\n');
    if (firstBreak > 0 && data.at(firstBreak - 1) == '\r')
        result.eol = "\r\n";
    result.raw = data.split('\n');
    // A final line end leaves one empty piece behind; it is not a line of the file.
    if (!result.raw.isEmpty() && result.raw.last().isEmpty())
        result.raw.removeLast();
    for (QByteArray& line : result.raw) {
        if (line.endsWith('\r'))
            line.chop(1);
        result.text << QString::fromUtf8(line);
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
    for (const QString& line : file.text) {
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
    const QByteArray keyLine = (key + QLatin1Char('=') + oneLine(value)).toUtf8();

    int sectionLine = -1;
    int insertAt = -1; // just after the section's last key line
    int keyAt = -1;
    for (int i = 0; i < file.text.size(); ++i) {
        const QString& line = file.text[i];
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
        file.raw[keyAt] = keyLine;
    else if (sectionLine >= 0)
        file.raw.insert(insertAt, keyLine);
    else
        file.raw << (QLatin1Char('[') + section + QLatin1Char(']')).toUtf8() << keyLine;

    QByteArray data = file.bom ? kBom : QByteArray();
    for (const QByteArray& line : file.raw)
        data += line + file.eol;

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
