/*
 * Turns raw numbers into list texts: seconds into a clock time wrapping at 24 hours, microseconds
 * into that or N/A, bytes into rounded mebibytes with the locale's separator, and option indexes
 * into fields joined in order.
 */
#include "list/text_formats.h"

#include <QLocale>
#include <cmath>
#include <cstdio>

namespace zemlo::list {

QString SecToDate(int64_t seconds)
{
    if (seconds < 0)
        seconds = 0;
    const int64_t s = seconds % 60;
    const int64_t m = seconds / 60 % 60;
    const int64_t h = seconds / 3600 % 24;
    char text[16];
    std::snprintf(text, sizeof text, "%.2d:%.2d:%.2d", int(h), int(m), int(s));
    return QString::fromLatin1(text);
}

QString durationText(int64_t durationUs)
{
    if (durationUs <= 0)
        return QStringLiteral("N/A");
    return SecToDate(durationUs / 1000000);
}

QString sizeText(int64_t bytes)
{
    // nearbyint under the default rounding mode sends halves to the even neighbour.
    const double hundredths = std::nearbyint(double(bytes) / 1024.0 / 1024.0 * 100.0);
    char text[64];
    // %.15g drops trailing zeros, so 150 hundredths print as 1.5 and 200 as 2.
    std::snprintf(text, sizeof text, "%.15g", hundredths / 100.0);
    QString result = QString::fromLatin1(text);
    const QString point = QLocale().decimalPoint();
    if (point != QLatin1String("."))
        result.replace(QLatin1Char('.'), point);
    return result + QStringLiteral("MB");
}

QString optionIndexField(int index)
{
    // Example: 7 gives "07" and 42 gives "42"; 100 and above print as three or more digits.
    if (index >= 0 && index < 10)
        return QStringLiteral("0") + QString::number(index);
    if (index == -1)
        return QStringLiteral("0-1");
    return QString::number(index);
}

QString optionIndexString(const std::array<int, 6>& indexes)
{
    QString result;
    for (int index : indexes)
        result += optionIndexField(index);
    return result;
}

} // namespace zemlo::list
