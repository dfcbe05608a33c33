/*
 * Checks that ChineseFileColumns, a proxy over a QFileSystemModel, shows sizes and modification
 * dates formatted by the default QLocale, here set to Chinese, and leaves names as they are. It
 * also checks that prepareChineseFileDialog makes a QFileDialog non-native, installs that proxy
 * and makes it at least 800 wide.
 */
#include "list/chinese_file_dialog.h"
#include "support/fixtures.h"

#include <QDateTime>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLocale>
#include <QSignalSpy>
#include <fstream>
#include <gtest/gtest.h>

using namespace zemlo;

// Sizes and dates in the file dialog follow the program's locale, not the system's.
TEST(ChineseFileDialog, SizesAndDatesFollowTheProgramsLocale)
{
    // A default-constructed QLocale copies the current default, so it can be put back at the end.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    test::TempDir dir;
    const auto file = dir.path() / "片段.mp4";
    std::ofstream(file) << std::string(5000, 'x');

    QFileSystemModel files;
    QSignalSpy loaded(&files, &QFileSystemModel::directoryLoaded);
    const QModelIndex folder = files.setRootPath(QString::fromStdString(dir.path().string()));
    // QFileSystemModel loads the folder in the background, so rows exist only after
    // directoryLoaded, here within 5000 ms.
    ASSERT_TRUE(loaded.wait(5000));
    list::ChineseFileColumns shown;
    shown.setSourceModel(&files);
    const QModelIndex source = files.index(QString::fromStdString(file.string()));
    ASSERT_TRUE(source.isValid());
    const QModelIndex row = shown.mapFromSource(source);
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    // In the proxy, column 1 is the size, column 3 the date and column 0 the name, each looked up
    // under the folder's mapped index.
    EXPECT_EQ(shown.index(row.row(), 1, shown.mapFromSource(folder)).data().toString(), chinese.formattedDataSize(5000));
    EXPECT_EQ(shown.index(row.row(), 3, shown.mapFromSource(folder)).data().toString(),
              chinese.toString(files.lastModified(source), QLocale::ShortFormat));
    EXPECT_EQ(shown.index(row.row(), 0, shown.mapFromSource(folder)).data().toString(), QStringLiteral("片段.mp4"));

    QFileDialog dialog;
    list::prepareChineseFileDialog(dialog);
    EXPECT_TRUE(dialog.testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_NE(qobject_cast<list::ChineseFileColumns*>(dialog.proxyModel()), nullptr);
    EXPECT_GE(dialog.width(), 800);
    QLocale::setDefault(before);
}
