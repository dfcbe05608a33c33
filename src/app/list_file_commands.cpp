/*
 * Implements the window's list export and import. A file dialog picks the path. exportListTo
 * serializes the jobs with the output folder and writes them atomically. importListFrom checks,
 * reads and parses the file, then passes the rows to restoreJobs. Each returns the text the user
 * must see, which showListFileMessage shows only when it is not empty; details go to the log.
 */
#include "app/list_file_commands.h"

#include "app/main_form.h"
#include "app/saved_list.h"
#include "list/chinese_file_dialog.h"
#include "list/path_bytes.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPlainTextEdit>

namespace zemlo::app {

namespace {

constexpr const char* ListFilter = "转换列表 (*.json)";
// Far more than 501 rows take; a larger file would only fill the memory.
constexpr qint64 LargestListBytes = 64 << 20;

QString unchanged(const QString& text)
{
    return text + QStringLiteral("\n转换列表没有改变。");
}

} // namespace

QString listFaultMessage(const QString& path, const jobs::ParsedList& parsed)
{
    const QString file = QDir::toNativeSeparators(path);
    // The text follows the parse fault: entry 0 means a top-level field is wrong, and an empty
    // field name means the whole entry is not a file's settings.
    switch (parsed.fault) {
    case jobs::ListFault::Damaged:
        return unchanged(QStringLiteral("列表文件“%1”已损坏或不完整，无法导入。").arg(file));
    case jobs::ListFault::Foreign:
        return unchanged(QStringLiteral("“%1”不是转换列表文件，无法导入。").arg(file));
    case jobs::ListFault::Version:
        return unchanged(QStringLiteral("列表文件“%1”的格式版本是 %2，本程序只能读取版本 %3 的列表，无法导入。")
                             .arg(file)
                             .arg(parsed.version)
                             .arg(jobs::ListFormatVersion));
    case jobs::ListFault::Entry: {
        const QString field = QString::fromStdString(parsed.field);
        if (parsed.entry == 0)
            return unchanged(QStringLiteral("列表文件“%1”的字段“%2”不正确，无法导入。").arg(file, field));
        if (field.isEmpty())
            return unchanged(QStringLiteral("列表文件“%1”的第 %2 项不是一个文件的设置，无法导入。").arg(file).arg(parsed.entry));
        return unchanged(QStringLiteral("列表文件“%1”的第 %2 项有误：字段“%3”缺失或不正确，无法导入。")
                             .arg(file)
                             .arg(parsed.entry)
                             .arg(field));
    }
    // None falls through to the general text carrying the parser's own error string.
    case jobs::ListFault::None: break;
    }
    return unchanged(QStringLiteral("无法导入列表文件“%1”：%2").arg(file, parsed.error));
}

QString exportListTo(TForm1& form, const QString& path)
{
    const QByteArray text = jobs::serializeJobs(form.jobs().jobs(), form.outputNames().folder);
    QString error;
    if (!jobs::writeFileAtomically(path, text, &error))
        return QStringLiteral("无法导出列表到“%1”：%2").arg(QDir::toNativeSeparators(path), error);
    form.mmoLog->appendPlainText(QStringLiteral("List of %1 files exported to %2").arg(form.jobs().size()).arg(path));
    return {};
}

QString importListFrom(TForm1& form, const QString& path)
{
    const QString file = QDir::toNativeSeparators(path);
    // A FIFO or a device would never end the read.
    if (!list::pathIsFile(path))
        return unchanged(QStringLiteral("无法导入列表：“%1”不存在或不是普通文件。").arg(file));
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return unchanged(QStringLiteral("无法读取列表文件“%1”：%2").arg(file, in.errorString()));
    // The size check comes before the read, so an oversized file is refused without loading it.
    if (in.size() > LargestListBytes)
        return unchanged(QStringLiteral("“%1”太大，不是转换列表文件。").arg(file));
    // Reading at most one byte past the limit caps memory even if the file grew after the size
    // check.
    const QByteArray text = in.read(LargestListBytes + 1);
    // A failure during the read stops here, so a partial text never reaches the parser.
    if (in.error() != QFileDevice::NoError)
        return unchanged(QStringLiteral("无法读取列表文件“%1”：%2").arg(file, in.errorString()));
    jobs::ParsedList parsed = jobs::parseJobs(text);
    if (!parsed.ok) {
        form.mmoLog->appendPlainText(QStringLiteral("***List %1 not imported: %2").arg(path, parsed.error));
        return listFaultMessage(path, parsed);
    }
    // Both counts are taken before restoreJobs consumes the rows. With 5 rows parsed and 2
    // refused, the log reads "3 of 5 files added".
    const int rows = static_cast<int>(parsed.jobs.size());
    const int before = form.jobs().size();
    const QString message = restoreJobs(form, std::move(parsed.jobs), SavedOrigin::ImportedFile);
    form.mmoLog->appendPlainText(
        QStringLiteral("List %1 imported: %2 of %3 files added").arg(path).arg(form.jobs().size() - before).arg(rows));
    if (!message.isEmpty())
        form.mmoLog->appendPlainText(message);
    return message;
}

QString TForm1::runListFileDialog(bool save)
{
    QFileDialog dialog(this, save ? QStringLiteral("导出列表") : QStringLiteral("导入列表"),
                       lastListFolder_.isEmpty() ? QDir::homePath() : lastListFolder_);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    list::prepareChineseFileDialog(dialog);
    dialog.setNameFilters({QString::fromUtf8(ListFilter), QStringLiteral("所有文件 (*)")});
    if (save) {
        dialog.setDefaultSuffix(QStringLiteral("json"));
        dialog.selectFile(QStringLiteral("转换列表.json"));
    }
    QString chosen;
    // A dialog hook, when set, replaces exec() and supplies the chosen path itself.
    if (listFileDialog_) {
        chosen = listFileDialog_(dialog);
    } else if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
        chosen = dialog.selectedFiles().first();
    }
    // Only an accepted choice moves the remembered folder, so after a cancel the next dialog opens
    // where the last one did.
    if (!chosen.isEmpty())
        lastListFolder_ = QFileInfo(chosen).absolutePath();
    return chosen;
}

void TForm1::showListFileMessage(const QString& text)
{
    // An empty text means success with nothing to tell, so no box appears.
    if (text.isEmpty())
        return;
    if (informationBox_)
        informationBox_(text);
    else
        QMessageBox::information(this, QStringLiteral("提示"), text, QMessageBox::Ok);
}

void TForm1::ExportList()
{
    const QString path = runListFileDialog(true);
    if (!path.isEmpty())
        showListFileMessage(exportListTo(*this, path));
}

void TForm1::ImportList()
{
    const QString path = runListFileDialog(false);
    if (!path.isEmpty())
        showListFileMessage(importListFrom(*this, path));
}

} // namespace zemlo::app
