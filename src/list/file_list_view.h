#pragma once
// The conversion list: one row per source file, 25 text columns. Columns 0-4, 6 and 7 are shown;
// the others carry the row's settings as text and stay hidden (width 0, not resizable by the user).

#include <QString>
#include <QStringList>
#include <QTreeWidget>

namespace zemlo::list {

enum Column : int {
    ColInputFile = 0,     // full path of the source
    ColDuration = 1,      // duration text or "N/A"
    ColSize = 2,          // size text of the source
    ColOutputFile = 3,    // output name and extension, no folder
    ColProgress = 4,      // "" / "37%" / "N/A" / "100%"
    ColFps = 5,           // hidden: frames per second while converting
    ColCurrentTime = 6,   // output time reached
    ColCurrentSize = 7,   // bytes written so far
    ColTaskNumber = 8,    // hidden: engine task index + 1
    ColPresetKey = 9,     // hidden: (category index + 1) * 100 + preset index
    ColOptionIndexes = 10,// hidden: six two-character option-list indexes
    ColVideoCodec = 11,
    ColAudioCodec = 12,
    ColAudioChannels = 13,
    ColVideoTag = 14,
    ColFileExt = 15,
    ColFrameSize = 16,
    ColVideoBitrate = 17,
    ColFrameRate = 18,
    ColAudioBitrate = 19,
    ColSampleRate = 20,
    ColAspectRatio = 21,
    ColNoVideo = 22,      // "True" when the output has no video
    ColTargetType = 23,   // "vcd", "svcd", "dvd" or ""
    ColNormType = 24,     // "PAL", "NTSC" or ""
    ColumnCount = 25
};

class FileListView : public QTreeWidget {
    Q_OBJECT
public:
    static constexpr int MaxRows = 501; // one row per option slot

    explicit FileListView(QWidget* parent = nullptr);

    static QString columnHeader(int column);
    // Designed width in pixels; 0 for the hidden columns.
    static int designedColumnWidth(int column);
    static bool isHiddenColumn(int column);

    int rowCount() const { return topLevelItemCount(); }
    bool isFull() const { return rowCount() >= MaxRows; }

    // Appends a row whose caption is `inputFile` and whose other cells are empty; returns its index,
    // or -1 when the list already holds MaxRows rows.
    int appendRow(const QString& inputFile);
    // Every cell of a row, caption first (ColumnCount entries).
    QStringList rowTexts(int row) const;
    void setRowTexts(int row, const QStringList& texts);

    QString text(int row, int column) const;
    void setText(int row, int column, const QString& text);

    void removeRow(int row);
    void clearRows();
    // Moves a row with all its cells; selection follows the moved row when it was selected.
    void moveRow(int from, int to);

    // Index of the selected row, or -1.
    int selectedRow() const;
    void selectRow(int row);

    // Column 8 holds the engine task index + 1.
    int taskNumber(int row) const;
    void setTaskNumber(int row, int taskIndex);
    // After the task at index `removedTaskIndex` left the engine: every row whose number is greater
    // than removedTaskIndex + 1 moves down by one.
    void closeTaskNumberGap(int removedTaskIndex);
};

} // namespace zemlo::list
