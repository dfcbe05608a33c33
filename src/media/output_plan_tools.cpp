#include "media/output_planner.h"

#include "media/loudness_measure.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

namespace zemlo::media::planning {

std::string filterOptionValue(const std::string& value)
{
    const auto escape = [](const std::string& text, const char* special) {
        std::string out;
        for (const char c : text) {
            if (std::strchr(special, c))
                out += '\\';
            out += c;
        }
        return out;
    };
    // The option parser splits at ':' and takes quotes; the graph parser splits at ',', ';' and
    // brackets and takes quotes too. Each removes one level of backslashes.
    return escape(escape(value, "\\':"), "\\'[],;");
}

bool Planner::planCrop(int& shownWidth, int& shownHeight, std::string& piece)
{
    const int top = std::max(0, opt_.CropTop), bottom = std::max(0, opt_.CropBottom);
    const int left = std::max(0, opt_.CropLeft), right = std::max(0, opt_.CropRight);
    if (!top && !bottom && !left && !right)
        return true;
    const int width = shownWidth - left - right;
    const int height = shownHeight - top - bottom;
    const std::string edges = std::to_string(top) + ":" + std::to_string(bottom) + ":" + std::to_string(left) +
                              ":" + std::to_string(right);
    if (width < 2 || height < 2)
        return fail("The crop " + edges + " (top:bottom:left:right) leaves no picture of the " +
                    std::to_string(shownWidth) + "x" + std::to_string(shownHeight) + " picture of \"" +
                    sourceName_ + "\".");
    piece = "crop=" + std::to_string(width) + ":" + std::to_string(height) + ":" + std::to_string(left) + ":" +
            std::to_string(top) + ",";
    note(kLogInfo, "The picture is cropped by " + edges + " (top:bottom:left:right) to " + std::to_string(width) +
                       "x" + std::to_string(height) + ".");
    shownWidth = width;
    shownHeight = height;
    return true;
}

std::string Planner::denoisePiece() const
{
    // hqdn3d's luma and chroma strengths, spatial then temporal: its defaults are the middle
    // level; the strong one is for VHS and old camcorder tapes.
    static constexpr std::array<const char*, 4> kLevels{"", "hqdn3d=2:1.5:3:2.25,", "hqdn3d=4:3:6:4.5,",
                                                        "hqdn3d=8:6:12:9,"};
    return opt_.Denoise > 0 && opt_.Denoise < int(kLevels.size()) ? kLevels[size_t(opt_.Denoise)] : "";
}

std::string Planner::subtitlePiece(AVRational rate)
{
    const bool fromFile = !opt_.BurnSubtitleFile.empty();
    if (!fromFile && opt_.BurnSubtitleStream < 0)
        return {};
    const std::string& file = fromFile ? opt_.BurnSubtitleFile : sourceName_;
    if (file.empty()) {
        note(kLogWarning, "No file to take the subtitles from; none are drawn.");
        return {};
    }
    std::string piece = ",subtitles=filename=" + filterOptionValue(file);
    if (!fromFile)
        piece += ":si=" + std::to_string(opt_.BurnSubtitleStream);
    std::string lower = file;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    const bool styled = fromFile && (lower.ends_with(".ass") || lower.ends_with(".ssa"));
    // Plain text subtitles get a font with Chinese glyphs; styled ones keep their own.
    if (!styled && !opt_.SubtitleFont.empty())
        piece += ":force_style=" + filterOptionValue("FontName=" + opt_.SubtitleFont);
    // The pictures' times start at the trim here; the subtitles' at the source's start. Whole
    // ticks of the output rate, so that the pictures get their own times back exactly.
    if (opt_.TimeStart > 0 && rate.num > 0) {
        const int64_t ticks = av_rescale_q(opt_.TimeStart, AV_TIME_BASE_Q, av_inv_q(rate));
        piece = ",setpts=PTS+" + std::to_string(ticks) + piece + ",setpts=PTS-" + std::to_string(ticks);
    }
    return piece;
}

} // namespace zemlo::media::planning

namespace zemlo::media::planning {

std::string Planner::loudnessPiece()
{
    if (opt_.LoudnessTarget >= 0)
        return {};
    if (!opt_.LoudnessMeasured.valid) {
        note(kLogWarning, "The loudness was not measured; the sound keeps its own.");
        return {};
    }
    // The measuring pass heard the sound in the output's channels, so it is mixed to them first.
    std::string piece;
    if (opt_.AudioChannels > 0) {
        AVChannelLayout layout{};
        av_channel_layout_default(&layout, opt_.AudioChannels);
        char text[128] = {};
        av_channel_layout_describe(&layout, text, sizeof text);
        piece = std::string("aresample,aformat=channel_layouts=") + text + ",";
    }
    // 1.5 dB under full scale leaves room for what a lossy encoder adds to the peaks.
    return piece + loudnessFilters(opt_.LoudnessMeasured, opt_.LoudnessTarget, -1.5) + ",";
}

} // namespace zemlo::media::planning
