#pragma once
// A profile-style INI file accessed one key at a time: every call opens the file, reads or writes a
// single key and closes it again, so an edit made by someone else between two calls is seen.
// Section and key names match without regard to ASCII case; values keep their text exactly
// (UTF-8, surrounding blanks trimmed). Writes keep every other line - comments, order, blank lines -
// and replace the file through a temporary file and a rename.

#include <QString>

namespace zemlo::settings {

class IniFile {
public:
    explicit IniFile(QString path);

    const QString& path() const { return path_; }
    bool exists() const;

    // The value of `key` in `section`, or `defaultValue` when the file, the section or the key is
    // missing. Tolerates a UTF-8 byte-order mark, CRLF line ends, blanks around '=' and comment lines
    // starting with ';' or '#'. The first of duplicate keys wins.
    QString readString(const QString& section, const QString& key,
                       const QString& defaultValue = QStringLiteral("Error")) const;

    // Sets `key` in `section`, creating the folder, the file, the section and the key as needed.
    // A new key goes after the section's last key; a new section at the end of the file.
    // On failure returns false and, when `error` is given, a message naming the file.
    bool writeString(const QString& section, const QString& key, const QString& value,
                     QString* error = nullptr) const;

private:
    QString path_;
};

} // namespace zemlo::settings
