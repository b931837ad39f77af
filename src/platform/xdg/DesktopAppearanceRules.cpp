/*
 * Derives dark mode and reduced motion from the settings of the desktop portal, GNOME and KDE,
 * passed in as plain values or file contents. Nothing is read from the system here. An empty
 * optional means that the source has no opinion, which leaves the choice to the caller.
 */
#include "platform/xdg/DesktopAppearanceRules.h"

#include <QColor>
#include <QStringList>

namespace DesktopAppearanceRules {

std::optional<bool> darkFromPortal(quint32 colorScheme) {
    if (colorScheme == 1)
        return true;
    if (colorScheme == 2)
        return false;
    return std::nullopt;
}

std::optional<bool> reducedMotionFromPortal(quint32 reducedMotion) {
    if (reducedMotion == 1)
        return true;
    // There is no answer of false: a value other than 1 counts as no opinion.
    return std::nullopt;
}

std::optional<bool> darkFromGnome(const QString& colorScheme, const QString& gtkTheme) {
    if (colorScheme == QLatin1String("prefer-dark"))
        return true;
    if (colorScheme == QLatin1String("prefer-light"))
        return false;
    // The theme name counts only when the colour scheme is neither value above: prefer-light with
    // a theme ending in -dark still gives false.
    if (gtkTheme.endsWith(QLatin1String("-dark"), Qt::CaseInsensitive))
        return true;
    return std::nullopt;
}

std::optional<bool> reducedMotionFromGnome(bool enableAnimations) {
    if (!enableAnimations)
        return true;
    return std::nullopt;
}

std::optional<QString> iniValue(const QByteArray& contents, const QString& group, const QString& key) {
    const QString wantedGroup = QLatin1Char('[') + group + QLatin1Char(']');
    bool inGroup = false;
    for (const QString& rawLine : QString::fromUtf8(contents).split(QLatin1Char('\n'))) {
        const QString line = rawLine.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // The whole line must match, so [Colors:Window][Inactive] does not count as
            // [Colors:Window].
            inGroup = line == wantedGroup;
            continue;
        }
        if (!inGroup)
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // The first match wins. Only the first equals sign splits the line, so a=b=c has the value
        // b=c, and a line that starts with one has no key.
        if (equals > 0 && line.left(equals).trimmed() == key)
            return line.mid(equals + 1).trimmed();
    }
    return std::nullopt;
}

std::optional<bool> darkFromKdeGlobals(const QByteArray& contents) {
    if (const auto background =
            iniValue(contents, QStringLiteral("Colors:Window"), QStringLiteral("BackgroundNormal"))) {
        const QStringList parts = background->split(QLatin1Char(','));
        if (parts.size() >= 3) {
            // toInt() gives 0 on failure, which would pass for black; the flags tell the two
            // apart. A component above 255 makes the colour invalid, and both cases fall through
            // to the scheme name.
            bool ok[3] = {};
            const QColor color(parts[0].trimmed().toInt(&ok[0]), parts[1].trimmed().toInt(&ok[1]),
                               parts[2].trimmed().toInt(&ok[2]));
            // Lightness is the mean of the largest and smallest component: 35,38,41 gives 38,
            // dark; 239,240,241 gives 240, light.
            if (ok[0] && ok[1] && ok[2] && color.isValid())
                return color.lightness() < 128;
        }
    }
    if (const auto scheme = iniValue(contents, QStringLiteral("General"), QStringLiteral("ColorScheme")))
        return scheme->contains(QLatin1String("Dark"), Qt::CaseInsensitive);
    return std::nullopt;
}

std::optional<bool> reducedMotionFromKdeGlobals(const QByteArray& contents) {
    const auto factor = iniValue(contents, QStringLiteral("KDE"), QStringLiteral("AnimationDurationFactor"));
    bool ok = false;
    const double value = factor ? factor->toDouble(&ok) : 1.0;
    // A missing or unreadable factor leaves ok false. So 0 gives true, while 0.5 or no entry gives
    // no opinion.
    if (ok && value <= 0)
        return true;
    return std::nullopt;
}

} // namespace DesktopAppearanceRules
