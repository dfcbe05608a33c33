#pragma once
// Texts shown in the conversion list: durations, sizes and the option index string.

#include <QString>
#include <array>
#include <cstdint>

namespace zemlo::list {

// "hh:mm:ss" with hours wrapping at 24 (90061 s gives "01:01:01"). Negative input reads as 0.
QString SecToDate(int64_t seconds);

// Column 1 of a row: the source duration in whole seconds, or "N/A" when it is not positive.
QString durationText(int64_t durationUs);

// Bytes as mebibytes rounded to hundredths (halves to even), shortest decimal form, then "MB":
// 1572864 gives "1.5MB", 0 gives "0MB". The decimal separator follows the default QLocale.
QString sizeText(int64_t bytes);

// One two-character field of column 10: "00".."99"; -1 (nothing chosen) is written "0-1".
QString optionIndexField(int index);

// Column 10: the six option-list indexes in the order resolution, video bit rate, audio bit rate,
// aspect, frame rate, sample rate.
QString optionIndexString(const std::array<int, 6>& indexes);

} // namespace zemlo::list
