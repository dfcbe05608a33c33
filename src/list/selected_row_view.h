#pragma once
// The file list's selected row as the catalogue sees it, and the output names the rows hold.
//
// While a file is being added the catalogue composes the new file's settings; they must not
// overwrite the settings of whichever row happens to be selected, so the selection is hidden
// from the catalogue for that time (AddingGuard).
//
// Choosing another preset for the selected row gives its output name the preset's extension; a
// name another row already has then gets "_1", "_2", ... as added files do. Showing a row
// (RestoringGuard) passes through other presets on the way back to the row's own and changes
// no name for good, so it is left alone.
//
// Threading: UI thread only.

#include "catalogue/list_views.h"

#include <QString>

#include <functional>

namespace zemlo::list {

class FileListView;

// True when a row other than `exceptRow` (-1: none) already writes to `path`: its output file is
// `folder` + "/" + its column 3.
bool isOutputPathOfRow(const FileListView& files, const QString& folder, const QString& path, int exceptRow);

class SelectedRowView : public catalogue::ISelectedRow {
public:
    explicit SelectedRowView(FileListView& files);

    bool hasSelection() const override;
    std::string text(int column) const override;
    void setText(int column, const std::string& text) override;
    void focusFileList() override;

    // Output paths already given to rows. While a file is being added every row counts; otherwise
    // the selected row is the one being re-targeted and does not count against itself.
    bool isOutputPathReserved(const QString& folder, const std::string& path) const;

    // Answers whether an output file of that name (no folder) already exists and is to be kept;
    // a preset change then steers the selected row's new name clear of it, as adding does.
    void setExistingFileTest(std::function<bool(const QString& name)> test) { existingFileKept_ = std::move(test); }

    class AddingGuard {
    public:
        explicit AddingGuard(SelectedRowView& view) : view_(view) { ++view_.adding_; }
        ~AddingGuard() { --view_.adding_; }
        AddingGuard(const AddingGuard&) = delete;
        AddingGuard& operator=(const AddingGuard&) = delete;

    private:
        SelectedRowView& view_;
    };
    bool adding() const { return adding_ > 0; }

    class RestoringGuard {
    public:
        explicit RestoringGuard(SelectedRowView& view) : view_(view) { ++view_.restoring_; }
        ~RestoringGuard() { --view_.restoring_; }
        RestoringGuard(const RestoringGuard&) = delete;
        RestoringGuard& operator=(const RestoringGuard&) = delete;

    private:
        SelectedRowView& view_;
    };

private:
    QString nameFreeAmongRows(int row, const QString& name, bool avoidExistingFiles) const;

    FileListView& files_;
    int adding_ = 0;
    int restoring_ = 0;
    std::function<bool(const QString&)> existingFileKept_;
};

} // namespace zemlo::list
