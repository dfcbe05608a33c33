#include "catalogue/preset_controller.h"

#include <filesystem>
#include <string_view>

#include "catalogue/rules.h"

namespace zemlo::catalogue {

namespace {

std::string fileNamePart(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string joinPath(const std::string& folder, const std::string& name)
{
    if (!folder.empty() && folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

std::vector<std::string> entriesOf(const ValueList& list)
{
    return {list.entries.begin(), list.entries.end()};
}

} // namespace

PresetController::PresetController(const CatalogueViews& views)
    : views_(views)
{
}

IOptionList& PresetController::list(OptionKind kind) const
{
    return *views_.optionLists[static_cast<size_t>(kind)];
}

int PresetController::SelectedCategoryIndex() const
{
    return views_.categoryList.selectedIndex();
}

int PresetController::SelectedPresetIndex() const
{
    return views_.presetList.selectedIndex();
}

int PresetController::CurrentPresetCode() const
{
    const int category = SelectedCategoryIndex();
    const int preset = SelectedPresetIndex();
    if (CategoryCode(category) < 0 || preset < 0)
        return -1;
    return PresetCode(category, preset);
}

int PresetController::RowPresetKey() const
{
    const int category = SelectedCategoryIndex();
    const int preset = SelectedPresetIndex();
    if (category < 0 || preset < 0)
        return -1;
    return catalogue::RowPresetKey(category, preset);
}

std::string PresetController::OptionIndexString() const
{
    std::string text(12, '0');
    for (const OptionKind kind : kAllOptionKinds)
        text.replace(static_cast<size_t>(OptionIndexOffset(kind)), 2, TwoDigits(list(kind).currentIndex()));
    return text;
}

void PresetController::FillCategoryList()
{
    views_.categoryList.clearItems();
    for (const CategoryRecord& category : categories())
        views_.categoryList.addItem({"", std::string(category.caption), category.code});
    views_.categoryList.setSelectedIndex(0);
}

void PresetController::FillPresetList()
{
    IOfficeList& presetList = views_.presetList;
    presetList.clearItems();
    const int category = SelectedCategoryIndex();
    const int code = CategoryCode(category);
    for (const PresetRecord& preset : presetsOfCategory(category))
        presetList.addItem({std::string(preset.title), std::string(preset.caption), code});
    presetList.setSelectedIndex(0);
}

void PresetController::CategoryChanged()
{
    FillPresetList();
}

void PresetController::PresetChanged()
{
    FillOptionLists();
    const std::string ext = PresetTitleExtension(views_.presetList.item(SelectedPresetIndex()).title);
    ISelectedRow& row = views_.selectedRow;
    if (!row.hasSelection())
        return;
    ApplyPresetData();
    ReadOptionChoices();
    row.setText(column::OutputName, ChangeFileExt(row.text(column::OutputName), ext));
    row.setText(column::PresetKey, std::to_string(RowPresetKey()));
    row.focusFileList();
}

void PresetController::FillOptionLists()
{
    presetCode_ = CurrentPresetCode();
    settings_.Video_DisableVideo = false;

    const OptionAssignment* assignment = findAssignment(presetCode_);
    if (!assignment) {
        for (const OptionKind kind : kAllOptionKinds) {
            list(kind).setItems({}, -1);
            list(kind).setEnabled(true);
        }
        return;
    }
    for (const OptionKind kind : kAllOptionKinds)
        list(kind).setEnabled(true);
    // Each list is complete with its default selected before the next is filled; a list whose
    // displayed text changes raises its own change event here.
    for (const OptionKind kind : kAllOptionKinds) {
        const ListChoice choice = assignment->lists[static_cast<size_t>(kind)];
        const ValueList* values = findValueList(kind, choice.list);
        list(kind).setItems(values ? entriesOf(*values) : std::vector<std::string>(), choice.defaultIndex);
    }
    const PresetParameters* parameters = findParameters(presetCode_);
    if (parameters && parameters->disableVideo) {
        for (const OptionKind kind :
             {OptionKind::Resolution, OptionKind::VideoBitrate, OptionKind::Aspect, OptionKind::FrameRate})
            list(kind).setEnabled(false);
    }
}

void PresetController::ResetCurrentSettings()
{
    CurrentSettings reset;
    reset.Video_AddFileName = settings_.Video_AddFileName;
    settings_ = reset;
}

void PresetController::ApplyPresetData()
{
    ResetCurrentSettings();
    presetCode_ = CurrentPresetCode();
    settings_.Video_DisableVideo = false;

    const PresetParameters* p = findParameters(presetCode_);
    if (!p)
        return;

    const std::string folder = views_.output.outputFolder();
    const std::string ext(p->ext);
    settings_.Video_OutPutFileName = joinPath(folder, ChangeFileExt(fileNamePart(settings_.Video_AddFileName), ext));

    CurrentSettings& s = settings_;
    s.Video_FileExt = p->fileExt;
    s.Video_VideoCodec = p->videoCodec;
    s.Video_VideoTag = p->videoTag;
    s.Video_FrameSize = p->frameSize;
    s.Video_FrameRate = p->frameRate;
    s.Video_FrameAspectRatio = p->aspect;
    s.Video_VideoBitrate = p->videoBitrate;
    s.Video_AudioCodec = p->audioCodec;
    s.Video_AudioChannels = p->audioChannels;
    s.Video_AudioSampleRate = p->audioSampleRate;
    s.Video_AudioBitrate = p->audioBitrate;
    s.Video_DisableVideo = p->disableVideo;
    if (const DiscTarget* disc = findDiscTarget(presetCode_)) {
        s.Video_TargetType = disc->targetType;
        s.Video_NormType = disc->normType;
    }

    // Steer clear of files already on disk: name.ext, then name_1.ext, name_2.ext, ...
    const std::string composedName = fileNamePart(s.Video_OutPutFileName);
    const size_t dot = composedName.find_last_of('.');
    const std::string extension = dot == std::string::npos ? std::string() : composedName.substr(dot);
    const std::string base = joinPath(folder, composedName.substr(0, dot));
    const bool overwrite = views_.output.overwriteOutputFiles();
    const auto taken = [&](const std::string& path) {
        std::error_code ec;
        return (!overwrite && std::filesystem::exists(std::filesystem::path(path), ec)) ||
               views_.output.isOutputPathReserved(path);
    };
    std::string candidate = base + extension;
    for (int n = 1; taken(candidate); ++n)
        candidate = base + "_" + std::to_string(n) + extension;
    s.Video_OutPutFileName = candidate;

    writeSettingsToRow();
}

void PresetController::writeSettingsToRow()
{
    ISelectedRow& row = views_.selectedRow;
    if (!row.hasSelection())
        return;
    const CurrentSettings& s = settings_;
    row.setText(column::VideoCodec, s.Video_VideoCodec);
    row.setText(column::AudioCodec, s.Video_AudioCodec);
    row.setText(column::AudioChannels, s.Video_AudioChannels);
    row.setText(column::VideoTag, s.Video_VideoTag);
    row.setText(column::FileExt, s.Video_FileExt);
    row.setText(column::FrameSize, s.Video_FrameSize);
    row.setText(column::VideoBitrate, std::to_string(s.Video_VideoBitrate));
    row.setText(column::FrameRate, s.Video_FrameRate);
    row.setText(column::AudioBitrate, std::to_string(s.Video_AudioBitrate));
    row.setText(column::AudioSampleRate, s.Video_AudioSampleRate);
    row.setText(column::FrameAspectRatio, s.Video_FrameAspectRatio);
    row.setText(column::DisableVideo, s.Video_DisableVideo ? "True" : "False");
    row.setText(column::TargetType, s.Video_TargetType);
    row.setText(column::NormType, s.Video_NormType);
}

void PresetController::ReadOptionChoices()
{
    CurrentSettings& s = settings_;
    s.Video_FrameSize = FrameSizeOf(list(OptionKind::Resolution).currentText());
    s.Video_FrameRate = FrameRateOf(list(OptionKind::FrameRate).currentText());
    if (const auto bitrate = VideoBitrateOf(list(OptionKind::VideoBitrate).currentText()))
        s.Video_VideoBitrate = *bitrate;
    s.Video_AudioSampleRate = SampleRateOf(list(OptionKind::SampleRate).currentText(), "AUTO");
    if (const auto bitrate = AudioBitrateOf(list(OptionKind::AudioBitrate).currentText()))
        s.Video_AudioBitrate = *bitrate;
    if (const auto aspect = AspectOf(list(OptionKind::Aspect).currentText()))
        s.Video_FrameAspectRatio = *aspect;
}

void PresetController::OptionChanged(OptionKind kind)
{
    ISelectedRow& row = views_.selectedRow;
    if (!row.hasSelection())
        return;
    const IOptionList& changed = list(kind);

    std::string indexes = row.text(column::OptionIndexes);
    if (indexes.size() < 12)
        indexes.resize(12, '0');
    indexes.replace(static_cast<size_t>(OptionIndexOffset(kind)), 2, TwoDigits(changed.currentIndex()));
    row.setText(column::OptionIndexes, indexes);

    const std::string text = changed.currentText();
    CurrentSettings& s = settings_;
    switch (kind) {
    case OptionKind::Resolution:
        s.Video_FrameSize = FrameSizeOf(text);
        row.setText(column::FrameSize, s.Video_FrameSize);
        break;
    case OptionKind::VideoBitrate:
        if (const auto bitrate = VideoBitrateOf(text))
            s.Video_VideoBitrate = *bitrate;
        row.setText(column::VideoBitrate, std::to_string(s.Video_VideoBitrate));
        break;
    case OptionKind::FrameRate:
        s.Video_FrameRate = FrameRateOf(text);
        row.setText(column::FrameRate, s.Video_FrameRate);
        break;
    case OptionKind::AudioBitrate:
        if (const auto bitrate = AudioBitrateOf(text))
            s.Video_AudioBitrate = *bitrate;
        row.setText(column::AudioBitrate, std::to_string(s.Video_AudioBitrate));
        break;
    case OptionKind::SampleRate:
        s.Video_AudioSampleRate = SampleRateOf(text, "");
        row.setText(column::AudioSampleRate, s.Video_AudioSampleRate);
        break;
    case OptionKind::Aspect:
        if (const auto aspect = AspectOf(text))
            s.Video_FrameAspectRatio = *aspect;
        row.setText(column::FrameAspectRatio, s.Video_FrameAspectRatio);
        break;
    }
    row.focusFileList();
}

} // namespace zemlo::catalogue
