#pragma once
// The conversion list: one row per source file, 26 text columns. Columns 0-4, 6, 7 and 25 are shown;
// the others carry the row's settings as text and stay hidden (width 0, not resizable by the user).
// Column 0 holds the full path but shows the file name, the part a user looks for; the shown
// columns take the width of their content within the list, except those the user sized.

#include <QMap>
#include <QString>
#include <QStringList>
#include <QTreeView>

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
    ColEstimatedSize = 25,// size text of the expected output; "估算中…" while a sample is encoded
    ColumnCount = 26
};

// lvFiles: a view of the job list's table model (see JobRows); it writes no cell itself.
class FileListView : public QTreeView {
    Q_OBJECT
public:
    static constexpr int MaxRows = 501; // one row per option slot

    explicit FileListView(QWidget* parent = nullptr);

    static QString columnHeader(int column);
    // Designed width in pixels; 0 for the hidden columns.
    static int designedColumnWidth(int column);
    static bool isHiddenColumn(int column);

    // Shows the model and lays its columns out: the hidden ones cannot be seen or dragged open.
    void setModel(QAbstractItemModel* model) override;

    int rowCount() const;
    bool isFull() const { return rowCount() >= MaxRows; }

    // Every cell of a row, caption first (ColumnCount entries); empty out of range.
    QStringList rowTexts(int row) const;
    QString text(int row, int column) const;

    // What column 0 shows of the source path: its file name.
    static QString shownFileName(const QString& path);

    // Sizes every shown column the user has not sized to its content; the file name columns
    // give way first when the list is too narrow for all of them.
    void fitColumns();
    // Widths the user dragged, by column; they are kept and no longer fitted.
    QMap<int, int> userColumnWidths() const { return userWidths_; }
    void setUserColumnWidths(const QMap<int, int>& widths);
    // "0:180,3:150" and back; unusable entries are dropped.
    static QString columnWidthsText(const QMap<int, int>& widths);
    static QMap<int, int> columnWidthsFromText(const QString& text);

    // Index of the selected row, or -1.
    int selectedRow() const;
    // Selects and makes current the row; out of range clears the selection.
    void selectRow(int row);

signals:
    // The selected row changed, including to none.
    void rowSelectionChanged();
    // Enter on a selected row.
    void rowEntered(int row);
    // The user dragged a column to another width.
    void userColumnWidthsChanged();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitSoon(bool growOnly);
    void sectionResized(int column, int oldWidth, int newWidth);

    QMap<int, int> userWidths_;
    bool fitting_ = false;
    bool fitPending_ = false;
    bool fitGrowOnly_ = true;
};

} // namespace zemlo::list
