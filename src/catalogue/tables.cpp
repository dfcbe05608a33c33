/*
 * Exposes the catalogue arrays from the data namespace as spans and answers lookups over them.
 * Each array has a separate count, because an extern array of unknown bound has no usable size
 * here. Lookups by code scan linearly and return the first match or nullptr. Categories are found
 * by list position and value lists by 1-based number, both checked against the array size. The
 * pointers and spans returned refer into those arrays.
 */
#include "catalogue/tables.h"

#include <algorithm>

namespace zemlo::catalogue {

namespace data {
extern const CategoryRecord kCategories[];
extern const int kCategoryCount;
extern const PresetRecord kPresets[];
extern const int kPresetCount;
extern const ValueList kResolutionLists[];
extern const int kResolutionListCount;
extern const ValueList kVideoBitrateLists[];
extern const int kVideoBitrateListCount;
extern const ValueList kFrameRateLists[];
extern const int kFrameRateListCount;
extern const ValueList kAudioBitrateLists[];
extern const int kAudioBitrateListCount;
extern const ValueList kSampleRateLists[];
extern const int kSampleRateListCount;
extern const ValueList kAspectLists[];
extern const int kAspectListCount;
extern const OptionAssignment kAssignments[];
extern const int kAssignmentCount;
extern const PresetParameters kParameters[];
extern const int kParameterCount;
extern const DiscTarget kDiscTargets[];
extern const int kDiscTargetCount;
extern const QualityDefault kQualityDefaults[];
extern const int kQualityDefaultCount;
extern const EncoderQualityScale kQualityScales[];
extern const int kQualityScaleCount;
} // namespace data

namespace {

template <typename Record>
const Record* findByCode(std::span<const Record> table, int code)
{
    // Linear scan in table order; when codes are duplicated, the first record wins.
    const auto it = std::find_if(table.begin(), table.end(), [code](const Record& r) { return r.code == code; });
    return it == table.end() ? nullptr : &*it;
}

} // namespace

std::span<const CategoryRecord> categories()
{
    // The count must equal the number of elements the data array defines, since the span trusts it
    // as its size.
    return {data::kCategories, static_cast<size_t>(data::kCategoryCount)};
}

std::span<const PresetRecord> presets()
{
    return {data::kPresets, static_cast<size_t>(data::kPresetCount)};
}

std::span<const ValueList> valueLists(OptionKind kind)
{
    switch (kind) {
    case OptionKind::Resolution:
        return {data::kResolutionLists, static_cast<size_t>(data::kResolutionListCount)};
    case OptionKind::VideoBitrate:
        return {data::kVideoBitrateLists, static_cast<size_t>(data::kVideoBitrateListCount)};
    case OptionKind::FrameRate:
        return {data::kFrameRateLists, static_cast<size_t>(data::kFrameRateListCount)};
    case OptionKind::AudioBitrate:
        return {data::kAudioBitrateLists, static_cast<size_t>(data::kAudioBitrateListCount)};
    case OptionKind::SampleRate:
        return {data::kSampleRateLists, static_cast<size_t>(data::kSampleRateListCount)};
    case OptionKind::Aspect:
        return {data::kAspectLists, static_cast<size_t>(data::kAspectListCount)};
    }
    // Reached only for a value outside the six enumerators. The empty span makes every list lookup
    // of that kind fail.
    return {};
}

std::span<const OptionAssignment> assignments()
{
    return {data::kAssignments, static_cast<size_t>(data::kAssignmentCount)};
}

std::span<const PresetParameters> parameterTable()
{
    return {data::kParameters, static_cast<size_t>(data::kParameterCount)};
}

std::span<const DiscTarget> discTargets()
{
    return {data::kDiscTargets, static_cast<size_t>(data::kDiscTargetCount)};
}

std::span<const QualityDefault> qualityDefaults()
{
    return {data::kQualityDefaults, static_cast<size_t>(data::kQualityDefaultCount)};
}

std::span<const EncoderQualityScale> qualityScales()
{
    return {data::kQualityScales, static_cast<size_t>(data::kQualityScaleCount)};
}

const CategoryRecord* findCategory(int categoryIndex)
{
    const auto all = categories();
    // The index is a position in the category array, not a CategoryRecord::code, and the record's
    // own index field is not consulted.
    if (categoryIndex < 0 || categoryIndex >= static_cast<int>(all.size()))
        return nullptr;
    return &all[categoryIndex];
}

const PresetRecord* findPreset(int code)
{
    // Preset codes are built from the category code, as PresetCode does, so a RowPresetKey value
    // finds the wrong preset or none.
    return findByCode(presets(), code);
}

const OptionAssignment* findAssignment(int code)
{
    return findByCode(assignments(), code);
}

const PresetParameters* findParameters(int code)
{
    return findByCode(parameterTable(), code);
}

const DiscTarget* findDiscTarget(int code)
{
    return findByCode(discTargets(), code);
}

const ValueList* findValueList(OptionKind kind, int number)
{
    const auto lists = valueLists(kind);
    // List numbers start at 1, as in the list names: R10 is lists[9]. Zero and numbers past the
    // end give nullptr.
    if (number < 1 || number > static_cast<int>(lists.size()))
        return nullptr;
    return &lists[number - 1];
}

const QualityDefault* findQualityDefault(int code)
{
    return findByCode(qualityDefaults(), code);
}

const EncoderQualityScale* findQualityScale(std::string_view encoder)
{
    const auto all = qualityScales();
    // The encoder name must match exactly, including case.
    const auto it = std::find_if(all.begin(), all.end(), [=](const EncoderQualityScale& s) { return s.encoder == encoder; });
    return it == all.end() ? nullptr : &*it;
}

std::span<const PresetRecord> presetsOfCategory(int categoryIndex)
{
    const auto all = presets();
    // Finds the first preset of the category, then stops at the next preset of another category,
    // so only the first contiguous run is returned. This relies on presets() being grouped by
    // category. A category with no presets gives an empty span at the end of the table.
    const auto first = std::find_if(all.begin(), all.end(),
                                    [=](const PresetRecord& p) { return p.categoryIndex == categoryIndex; });
    const auto last = std::find_if(first, all.end(),
                                   [=](const PresetRecord& p) { return p.categoryIndex != categoryIndex; });
    return {first, last};
}

} // namespace zemlo::catalogue
