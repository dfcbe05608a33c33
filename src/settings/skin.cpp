/*
 * Turns skin files into ready skins. Comments are stripped, then the @SkinMeta and @SkinVars
 * blocks are cut out. The variables fill a palette for all three colour groups and are substituted
 * into the shared rules, and whatever remains of the skin file is appended as that skin's own
 * rules. SkinList reads the shared rules and each skin file from compiled-in resources and
 * composes every skin up front, throwing at the first one that fails.
 */
#include "settings/skin.h"

#include <QColor>
#include <QFile>
#include <QRegularExpression>
#include <stdexcept>

// Resources of a static library must be registered by name, outside any namespace.
static void registerSkinResources()
{
    // Runs from every SkinList constructor before any resource is read.
    Q_INIT_RESOURCE(skins);
}

namespace zemlo::settings {

namespace {

// Palette roles and the variables that fill them in every colour group; disabled texts then get
// a colour of their own.
struct RoleVariable {
    QPalette::ColorRole role;
    const char* variable;
};

// Each variable listed must parse as a colour, or composing fails. "link" fills both Link and
// LinkVisited.
constexpr RoleVariable kPaletteRoles[] = {
    {QPalette::Window, "window"},
    {QPalette::WindowText, "window-text"},
    {QPalette::Base, "base"},
    {QPalette::AlternateBase, "alternate-base"},
    {QPalette::Text, "text"},
    {QPalette::Button, "button"},
    {QPalette::ButtonText, "button-text"},
    {QPalette::BrightText, "bright-text"},
    {QPalette::Highlight, "highlight"},
    {QPalette::HighlightedText, "highlighted-text"},
    {QPalette::ToolTipBase, "tooltip-base"},
    {QPalette::ToolTipText, "tooltip-text"},
    {QPalette::PlaceholderText, "placeholder-text"},
    {QPalette::Link, "link"},
    {QPalette::LinkVisited, "link"},
    {QPalette::Light, "light"},
    {QPalette::Midlight, "midlight"},
    {QPalette::Mid, "mid"},
    {QPalette::Dark, "dark"},
    {QPalette::Shadow, "shadow"},
};

// Texts of disabled controls share one colour.
constexpr QPalette::ColorRole kDisabledTextRoles[] = {QPalette::WindowText, QPalette::Text, QPalette::ButtonText,
                                                      QPalette::HighlightedText, QPalette::PlaceholderText};

QString stripComments(QString text)
{
    static const QRegularExpression comment(QStringLiteral("/\\*.*?\\*/"),
                                            QRegularExpression::DotMatchesEverythingOption);
    return text.remove(comment);
}

// Takes the block "@<name> { ... }" out of `text` and gives its body; false when there is none.
bool takeBlock(QString& text, const QString& name, QString* body)
{
    // The body ends at the first "}", so a block cannot hold braces. Only the first block of that
    // name is taken out; a second one stays in the rest.
    const QRegularExpression block(QStringLiteral("@%1\\s*\\{([^}]*)\\}").arg(name));
    const QRegularExpressionMatch match = block.match(text);
    if (!match.hasMatch())
        return false;
    *body = match.captured(1);
    // Removing the block keeps it out of the skin's own rules, which are appended later.
    text.remove(match.capturedStart(), match.capturedLength());
    return true;
}

bool fail(QString* error, const QString& message)
{
    if (error)
        *error = message;
    return false;
}

} // namespace

bool composeSkin(const QString& skinText, const QString& sharedRules, Skin* skin, QString* error)
{
    QString rest = stripComments(skinText);
    QString meta;
    QString vars;
    if (!takeBlock(rest, QStringLiteral("SkinMeta"), &meta))
        return fail(error, QStringLiteral("no @SkinMeta block"));
    if (!takeBlock(rest, QStringLiteral("SkinVars"), &vars))
        return fail(error, QStringLiteral("no @SkinVars block"));

    // The name must be quoted, non-empty and followed by ";".
    static const QRegularExpression nameEntry(QStringLiteral("name\\s*:\\s*\"([^\"]+)\"\\s*;"));
    const QRegularExpressionMatch name = nameEntry.match(meta);
    if (!name.hasMatch())
        return fail(error, QStringLiteral("@SkinMeta has no name"));

    Skin result;
    result.name = name.captured(1);
    // Names are lowercase letters, digits and hyphens. A repeated name overwrites the earlier
    // value, and values are trimmed.
    static const QRegularExpression varEntry(QStringLiteral("--([a-z0-9-]+)\\s*:\\s*([^;]+);"));
    for (auto it = varEntry.globalMatch(vars); it.hasNext();) {
        const QRegularExpressionMatch entry = it.next();
        result.variables.insert(entry.captured(1), entry.captured(2).trimmed());
    }

    for (const RoleVariable& rv : kPaletteRoles) {
        const QString variable = QString::fromLatin1(rv.variable);
        // A missing variable yields an empty string, which is not a valid colour, so the failure
        // message names the variable.
        const QColor colour = QColor::fromString(result.variables.value(variable));
        if (!colour.isValid())
            return fail(error, QStringLiteral("--%1 is not a colour").arg(variable));
        result.palette.setColor(QPalette::Active, rv.role, colour);
        result.palette.setColor(QPalette::Inactive, rv.role, colour);
        result.palette.setColor(QPalette::Disabled, rv.role, colour);
    }
    const QColor disabledText = QColor::fromString(result.variables.value(QStringLiteral("disabled-text")));
    if (!disabledText.isValid())
        return fail(error, QStringLiteral("--disabled-text is not a colour"));
    for (QPalette::ColorRole role : kDisabledTextRoles)
        result.palette.setColor(QPalette::Disabled, role, disabledText);
    // A disabled selection keeps its place but loses its colour.
    result.palette.setColor(QPalette::Disabled, QPalette::Highlight, result.palette.color(QPalette::Mid));

    static const QRegularExpression reference(QStringLiteral("var\\(--([a-z0-9-]+)\\)"));
    const QString rules = stripComments(sharedRules);
    QString sheet;
    qsizetype copied = 0;
    // The result is built piece by piece: the text before each reference, then its value. For
    // example, "color: var(--text);" with --text: #fff becomes "color: #fff;".
    for (auto it = reference.globalMatch(rules); it.hasNext();) {
        const QRegularExpressionMatch ref = it.next();
        const auto value = result.variables.constFind(ref.captured(1));
        if (value == result.variables.constEnd())
            return fail(error, QStringLiteral("--%1 is used but not defined").arg(ref.captured(1)));
        sheet += QStringView(rules).mid(copied, ref.capturedStart() - copied);
        sheet += *value;
        copied = ref.capturedEnd();
    }
    // This appends the text after the last reference, or all of it when there are none.
    sheet += QStringView(rules).mid(copied);
    const QString own = rest.trimmed();
    // Substitution only covers the shared rules, so a reference here would stay unresolved; it is
    // rejected instead.
    if (own.contains(QStringLiteral("var(")))
        return fail(error, QStringLiteral("a skin's own rules cannot use variables"));
    if (!own.isEmpty())
        sheet += QLatin1Char('\n') + own + QLatin1Char('\n');
    result.styleSheet = sheet;
    *skin = std::move(result);
    return true;
}

namespace {

const char* const kSharedRules = ":/skins/base.qss";
// In the order their indexes are stored.
const char* const kBuiltInSkins[] = {
    ":/skins/0_jupiter.qss", ":/skins/1_saturn.qss", ":/skins/2_cosmos.qss", ":/skins/3_galaxy.qss",
    ":/skins/4_milkyway.qss", ":/skins/5_venus.qss", ":/skins/6_mars.qss", ":/skins/7_mercury.qss",
};

QString readResource(const QString& path)
{
    QFile file(path);
    // This throws rather than returning empty text, so a missing resource aborts the whole list.
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read skin file " + path.toStdString());
    return QString::fromUtf8(file.readAll());
}

} // namespace

SkinList SkinList::builtIn()
{
    QStringList files;
    for (const char* file : kBuiltInSkins)
        files << QString::fromLatin1(file);
    return SkinList(files);
}

SkinList SkinList::fixedLists()
{
    // Composes only the first built-in file and overrides its display name.
    return SkinList({QString::fromLatin1(kBuiltInSkins[0])}, {QStringLiteral("bsSkin0")});
}

SkinList::SkinList(const QStringList& files, const QStringList& names)
{
    registerSkinResources();
    // The shared rules are read once and reused for every file.
    const QString shared = readResource(QString::fromLatin1(kSharedRules));
    for (qsizetype i = 0; i < files.size(); ++i) {
        Skin skin;
        QString error;
        if (!composeSkin(readResource(files[i]), shared, &skin, &error))
            throw std::runtime_error("skin " + files[i].toStdString() + ": " + error.toStdString());
        // When names is shorter than files, the remaining skins keep their @SkinMeta names.
        if (i < names.size())
            skin.name = names[i];
        skins_.push_back(std::move(skin));
    }
}

QStringList SkinList::names() const
{
    QStringList result;
    for (const Skin& skin : skins_)
        result << skin.name;
    return result;
}

} // namespace zemlo::settings
