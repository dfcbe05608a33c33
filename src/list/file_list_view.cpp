/*
 * A single-selection row list over a flat model, with a fixed table of column headers and designed
 * widths where width 0 marks a hidden column. Visible columns are fitted to their header text and
 * content. The two name columns are capped and shrunk toward the viewport's width. Widths the user
 * drags are kept in userWidths_ and win over fitting; they can be written as "column:width" text
 * and read back. fitting_ marks the view's own resizes so that sectionResized records only the
 * user's. Fitting is deferred through fitSoon to one zero-delay timer per batch of requests.
 */
#include "list/file_list_view.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QStyledItemDelegate>
#include <QTimer>
#include <algorithm>
#include <array>

namespace zemlo::list {

namespace {

// The width is the designed starting width in pixels; 0 is what isHiddenColumn tests, so it hides
// the column and also bars user widths for it.
struct ColumnSpec {
    const char* header;
    int width; // 0: hidden
};

// clang-format off
const std::array<ColumnSpec, ColumnCount> kColumns{{
    {"输入文件", 80}, {"视频时间", 70}, {"文件大小", 70}, {"输出文件", 80}, {"转换进度", 70},
    {"", 0}, {"当前时间", 80}, {"转换大小", 80}, {"视频序号", 0}, {"视频类别", 0},
    {"视频选项", 0}, {"视频编码", 0}, {"音频编码", 0}, {"声音频道", 0}, {"VideoTag", 0},
    {"FileExt", 0}, {"视频分辨率", 0}, {"视频比特率", 0}, {"视频帧率", 0}, {"音频比特率", 0},
    {"音频采样率", 0}, {"视频缩放", 0}, {"视频能否", 0}, {"TargetType", 0}, {"NormType", 0},
    {"预计大小", 80},
}};
// clang-format on

// Shows the file name of column 0; a name too long for its column loses its middle, so both its
// start and its extension stay readable.
class FileNameDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    // Only column 0's text is cut to its file name, but every column elides in the middle.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        if (index.column() == ColInputFile)
            option->text = FileListView::shownFileName(option->text);
        option->textElideMode = Qt::ElideMiddle;
    }
};

// A file name column fitted to its content never takes more than this, nor gives way below the
// other.
constexpr int MaxFittedNameWidth = 260;
constexpr int MinFittedNameWidth = 120;
// Added once to a content size hint and twice to header text, as room around a cell's words.
constexpr int CellPadding = 12;

} // namespace

FileListView::FileListView(QWidget* parent)
    : QTreeView(parent)
{
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSortingEnabled(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // No stretching: the last column keeps its fitted width, and the horizontal scroll bar, always
    // shown, takes any overflow.
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);
    // A minimum of 0 lets fitColumns and the user make a section narrower than the style's default
    // minimum.
    header()->setMinimumSectionSize(0);
    setItemDelegate(new FileNameDelegate(this));
    setTextElideMode(Qt::ElideMiddle);
    // Every section resize arrives here, the view's own included; fitting_ tells them apart.
    connect(header(), &QHeaderView::sectionResized, this, &FileListView::sectionResized);
}

void FileListView::setModel(QAbstractItemModel* model)
{
    QTreeView::setModel(model);
    if (!model)
        return;
    QHeaderView* head = header();
    // Set around the designed widths so that sectionResized does not store them as user widths.
    fitting_ = true;
    for (int column = 0; column < ColumnCount && column < model->columnCount(); ++column) {
        if (isHiddenColumn(column)) {
            // A hidden section has size 0 and offers no handle, so it cannot be dragged open.
            head->setSectionResizeMode(column, QHeaderView::Fixed);
            head->setSectionHidden(column, true);
        } else {
            head->setSectionResizeMode(column, QHeaderView::Interactive);
            head->resizeSection(column, kColumns[column].width);
        }
    }
    fitting_ = false;
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &FileListView::rowSelectionChanged);
    // A reset drops the selection without telling the selection model's listeners.
    connect(model, &QAbstractItemModel::modelReset, this, &FileListView::rowSelectionChanged);
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(model, signal, this, [this] { fitSoon(false); });
    connect(model, &QAbstractItemModel::modelReset, this, [this] { fitSoon(false); });
    // Progress texts only ever widen a column while a batch runs: columns must not jitter.
    connect(model, &QAbstractItemModel::dataChanged, this, [this] { fitSoon(true); });
    fitColumns();
}

QString FileListView::shownFileName(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    return name.isEmpty() ? path : name;
}

void FileListView::fitSoon(bool growOnly)
{
    // Requests in one pass merge: a single full-refit request makes the whole batch full, e.g.
    // fitSoon(true) then fitSoon(false) leaves false, as does the reverse order.
    fitGrowOnly_ = fitGrowOnly_ && growOnly;
    if (fitPending_)
        return;
    fitPending_ = true;
    QTimer::singleShot(0, this, [this] {
        fitPending_ = false;
        const bool growOnly = fitGrowOnly_;
        // Reset so that the next batch starts as grow-only unless one of its requests asks for a
        // full fit.
        fitGrowOnly_ = true;
        if (!growOnly) {
            fitColumns();
            return;
        }
        // Only where the content has outgrown a fitted column.
        QHeaderView* head = header();
        fitting_ = true;
        for (int column = 0; column < ColumnCount && model() && column < model()->columnCount(); ++column) {
            // Columns the user sized and the two name columns keep their width here; only a full
            // fit touches the name columns.
            if (isHiddenColumn(column) || userWidths_.contains(column) || column == ColInputFile ||
                column == ColOutputFile)
                continue;
            const int want = sizeHintForColumn(column) + CellPadding;
            // Grow only: a column whose content got narrower keeps its width until the next full
            // fit.
            if (want > head->sectionSize(column))
                head->resizeSection(column, want);
        }
        fitting_ = false;
    });
}

void FileListView::fitColumns()
{
    if (!model())
        return;
    QHeaderView* head = header();
    std::array<int, ColumnCount> width{};
    int used = 0;
    int names = 0; // fitted width of the name columns
    for (int column = 0; column < ColumnCount && column < model()->columnCount(); ++column) {
        if (isHiddenColumn(column))
            continue;
        // A width the user set is taken as it is and counts toward the used room, but not toward
        // names.
        if (const auto user = userWidths_.constFind(column); user != userWidths_.constEnd()) {
            width[column] = *user;
        } else {
            // With no rows the content counts 0, so the header's words alone decide the width.
            const int content = rowCount() > 0 ? sizeHintForColumn(column) + CellPadding : 0;
            // The header's own words, not the room the style keeps for a sort arrow we never show.
            const int title = head->fontMetrics().horizontalAdvance(columnHeader(column)) + 2 * CellPadding;
            int want = std::max(title, content);
            if (column == ColInputFile || column == ColOutputFile) {
                // Name columns are capped at 260 pixels, and names sums these capped widths.
                want = std::min(want, MaxFittedNameWidth);
                names += want;
            }
            width[column] = want;
        }
        used += width[column];
    }
    // Within the list: the fitted name columns give up what is missing, down to a floor.
    const int room = viewport()->width();
    // Example: used 900 and room 700 leave 200 missing. With names 260 and 140 (400 in all), the
    // shares are 130 and 70, giving widths of 130 and max(120, 70) = 120. Whatever is still over
    // the room goes to the scroll bar.
    if (used > room && names > 0) {
        const int missing = used - room;
        for (int column : {ColInputFile, ColOutputFile}) {
            if (userWidths_.contains(column))
                continue;
            // Integer division rounds each share down, so the names together can give up a pixel
            // less than missing.
            const int share = missing * width[column] / names;
            // Shrinking never widens a name that was narrower than the floor already.
            width[column] = std::max(std::min(MinFittedNameWidth, width[column]), width[column] - share);
        }
    }
    // The view's own resizes again; without this flag each of them would become a user width.
    fitting_ = true;
    for (int column = 0; column < ColumnCount && column < model()->columnCount(); ++column)
        if (!isHiddenColumn(column))
            head->resizeSection(column, width[column]);
    fitting_ = false;
}

void FileListView::setUserColumnWidths(const QMap<int, int>& widths)
{
    // Replaces the whole set rather than merging it; hidden or out-of-range columns and widths of
    // 0 or less are dropped.
    userWidths_.clear();
    for (auto it = widths.constBegin(); it != widths.constEnd(); ++it)
        if (it.key() >= 0 && it.key() < ColumnCount && !isHiddenColumn(it.key()) && it.value() > 0)
            userWidths_.insert(it.key(), it.value());
    fitColumns();
}

void FileListView::sectionResized(int column, int, int newWidth)
{
    if (fitting_ || isHiddenColumn(column) || !model())
        return;
    // A drag down to 0 is stored here, but setUserColumnWidths and columnWidthsFromText drop it
    // when the widths are read back.
    userWidths_.insert(column, newWidth);
    emit userColumnWidthsChanged();
}

QString FileListView::columnWidthsText(const QMap<int, int>& widths)
{
    QStringList entries;
    for (auto it = widths.constBegin(); it != widths.constEnd(); ++it)
        entries << QStringLiteral("%1:%2").arg(it.key()).arg(it.value());
    return entries.join(QLatin1Char(','));
}

QMap<int, int> FileListView::columnWidthsFromText(const QString& text)
{
    QMap<int, int> widths;
    for (const QString& entry : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList parts = entry.split(QLatin1Char(':'));
        bool columnOk = false;
        bool widthOk = false;
        const int column = parts.value(0).trimmed().toInt(&columnOk);
        const int width = parts.value(1).trimmed().toInt(&widthOk);
        // A width beyond any screen is a broken entry, not a wish.
        if (parts.size() == 2 && columnOk && widthOk && column >= 0 && column < ColumnCount &&
            !isHiddenColumn(column) && width > 0 && width <= 4000)
            widths.insert(column, width);
    }
    return widths;
}

void FileListView::resizeEvent(QResizeEvent* event)
{
    QTreeView::resizeEvent(event);
    // A new viewport width changes the room for the name columns, so the fit is a full one.
    fitSoon(false);
}

QString FileListView::columnHeader(int column)
{
    if (column < 0 || column >= ColumnCount)
        return {};
    return QString::fromUtf8(kColumns[column].header);
}

int FileListView::designedColumnWidth(int column)
{
    if (column < 0 || column >= ColumnCount)
        return 0;
    return kColumns[column].width;
}

bool FileListView::isHiddenColumn(int column)
{
    return designedColumnWidth(column) == 0;
}

void FileListView::keyPressEvent(QKeyEvent* event)
{
    // Enter or Return with no modifiers on a selected row is consumed here; any other key, or
    // Enter with nothing selected, gets the default handling.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier &&
        selectedRow() >= 0) {
        emit rowEntered(selectedRow());
        return;
    }
    QTreeView::keyPressEvent(event);
}

int FileListView::rowCount() const
{
    return model() ? model()->rowCount() : 0;
}

QStringList FileListView::rowTexts(int row) const
{
    QStringList texts;
    if (row < 0 || row >= rowCount())
        return texts;
    for (int column = 0; column < ColumnCount; ++column)
        texts << text(row, column);
    return texts;
}

QString FileListView::text(int row, int column) const
{
    if (!model() || row < 0 || row >= rowCount())
        return {};
    // A column outside the model gives an invalid index, whose data converts to an empty string.
    return model()->index(row, column).data().toString();
}

int FileListView::selectedRow() const
{
    if (!selectionModel())
        return -1;
    const QModelIndexList rows = selectionModel()->selectedRows();
    // With single selection, at most one row is selected.
    return rows.isEmpty() ? -1 : rows.first().row();
}

void FileListView::selectRow(int row)
{
    // Any row outside the list, e.g. -1, clears the selection instead.
    if (!model() || row < 0 || row >= rowCount()) {
        clearSelection();
        return;
    }
    const QModelIndex index = model()->index(row, 0);
    // Also moves the current index, so keyboard movement starts from this row; Rows selects every
    // column of it.
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

} // namespace zemlo::list
