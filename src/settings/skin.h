#pragma once
// Skins: the looks the whole program can wear. A skin file is a style sheet with two blocks of its
// own - @SkinMeta { name: "..."; } and @SkinVars { --name: value; ... } - followed by any rules
// that only this skin has. The shared rules (resources/skins/base.qss) refer to the values as
// var(--name); composing a skin substitutes them and builds the matching palette, so a skin is
// colours and a few shapes, never a copy of the rules.

#include <QHash>
#include <QPalette>
#include <QString>
#include <QStringList>
#include <vector>

namespace zemlo::settings {

struct Skin {
    QString name;
    QPalette palette;
    QString styleSheet;
    QHash<QString, QString> variables; // the @SkinVars values by name, without the leading "--"
};

// Composes a skin from the text of its file and the shared rules. On failure (a missing block, an
// undefined variable, a colour that does not parse) returns false and says why in `error`.
bool composeSkin(const QString& skinText, const QString& sharedRules, Skin* skin, QString* error);

// An ordered list of skins (bsCompressedSkinList1 and bsCompressedSkinList2). Skins are composed
// when the list is made, so a list never holds a broken entry.
class SkinList {
public:
    // The eight looks, in the order their indexes are stored in option.ini:
    // 木星战甲, 土星战甲, 宇宙战甲, 星河战甲, 银河战甲, 金星战甲, 火星战甲, 水星战甲.
    static SkinList builtIn();
    // The one fixed look of the category and preset lists: 木星战甲's colours under "bsSkin0".
    static SkinList fixedLists();

    // Composes each file (resource paths); `names` overrides the display names when not empty.
    // Throws std::runtime_error naming the file when one cannot be read or composed.
    explicit SkinList(const QStringList& files, const QStringList& names = {});

    int count() const { return static_cast<int>(skins_.size()); }
    bool contains(int index) const { return index >= 0 && index < count(); }
    const Skin& skin(int index) const { return skins_.at(static_cast<size_t>(index)); }
    QString name(int index) const { return skin(index).name; }
    QStringList names() const;

private:
    std::vector<Skin> skins_;
};

} // namespace zemlo::settings
