// A failed row must stay a failed row to the eye in every skin: its red reads on the list, no
// selection colour can be taken for it, and its mark shows on the selection.

#include "list/job_rows.h"
#include "settings/skin.h"

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPalette>
#include <array>
#include <cmath>
#include <gtest/gtest.h>

namespace zemlo {
namespace {

double channel(double c)
{
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& c)
{
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// WCAG contrast ratio, 1 to 21.
double contrast(const QColor& a, const QColor& b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// CIE 1976 colour difference in L*a*b* (D65): about 2 is just noticeable, above 40 two colours
// are not taken for one another.
double colourDifference(const QColor& a, const QColor& b)
{
    auto lab = [](const QColor& c) {
        const double r = channel(c.redF()), g = channel(c.greenF()), bl = channel(c.blueF());
        const double x = (0.4124 * r + 0.3576 * g + 0.1805 * bl) / 0.95047;
        const double y = 0.2126 * r + 0.7152 * g + 0.0722 * bl;
        const double z = (0.0193 * r + 0.1192 * g + 0.9505 * bl) / 1.08883;
        auto f = [](double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116.0; };
        return std::array<double, 3>{116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))};
    };
    const auto p = lab(a);
    const auto q = lab(b);
    return std::hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]);
}

TEST(SkinContrast, FailedRowsStayMarkedUnderEverySkinsSelection)
{
    const settings::SkinList skins = settings::SkinList::builtIn();
    ASSERT_EQ(skins.count(), 8);
    for (int i = 0; i < skins.count(); ++i) {
        const QPalette& palette = skins.skin(i).palette;
        const std::string name = skins.name(i).toStdString();
        const QColor base = palette.color(QPalette::Base);
        const QColor selection = palette.color(QPalette::Highlight);
        const QColor selectedText = palette.color(QPalette::HighlightedText);
        const QColor failed = list::failedRowColour(base);

        EXPECT_GE(contrast(failed, base), 4.5) << name << ": the failed red does not read on the list";
        EXPECT_GE(colourDifference(selection, failed), 40.0)
            << name << ": selection " << selection.name().toStdString() << " looks like the failed "
            << failed.name().toStdString();
        // The selected mark is drawn in the selection's text colour on it.
        EXPECT_GE(contrast(selectedText, selection), 4.5) << name << ": the mark does not show when selected";

        // The mark itself: on the list it is the failed red; selected, the selection's own pair.
        const QIcon mark = list::failedRowMark(palette);
        const QImage normal = mark.pixmap(16, QIcon::Normal).toImage();
        const QImage selected = mark.pixmap(16, QIcon::Selected).toImage();
        EXPECT_EQ(QColor(normal.pixel(3, 8)).rgb(), failed.rgb()) << name;
        EXPECT_EQ(QColor(selected.pixel(3, 8)).rgb(), selectedText.rgb()) << name;
        EXPECT_EQ(QColor(selected.pixel(8, 5)).rgb(), selection.rgb()) << name; // the "!"
    }
}

} // namespace
} // namespace zemlo
