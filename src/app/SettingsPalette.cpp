/*
 * Supplies the colours of the settings pages from a given palette, so that light and dark follow
 * the widget and not a global switch. The lightness of the Window role decides between the two,
 * and AdaptiveColor builds on it to pick faint white or faint black. darkAppearance and
 * lightAppearance build whole palettes that these functions can then read.
 */
#include "app/SettingsPalette.h"

#include <QWidget>

namespace {

QColor withAlpha(QColor color, qreal opacity) {
    color.setAlphaF(float(opacity));
    return color;
}

QColor mix(const QColor& from, const QColor& to, double progress) {
    // Blends each channel in a straight line, alpha included; progress is expected to run from 0
    // for the first colour to 1 for the second.
    const auto blend = [progress](float a, float b) { return a + (b - a) * float(progress); };
    QColor color;
    color.setRgbF(blend(from.redF(), to.redF()), blend(from.greenF(), to.greenF()),
                  blend(from.blueF(), to.blueF()), blend(from.alphaF(), to.alphaF()));
    return color;
}

} // namespace

QColor AdaptiveColor::resolve(const QPalette& palette) const {
    if (SettingsPalette::isDarkAppearance(palette))
        return withAlpha(Qt::white, darkWhiteOpacity);
    return withAlpha(Qt::black, lightBlackOpacity);
}

QColor AdaptiveColor::resolve(const QWidget& widget) const {
    return resolve(widget.palette());
}

bool SettingsPalette::isDarkAppearance(const QPalette& palette) {
    // Lightness runs from 0 to 255, and the middle is the limit: the dark palette's window, 0x1E
    // in each channel, has lightness 30 and counts as dark.
    return palette.color(QPalette::Window).lightness() < 128;
}

QColor SettingsPalette::primary(const QPalette& palette) {
    return palette.color(QPalette::WindowText);
}

QColor SettingsPalette::accent(const QPalette& palette) {
    return palette.color(QPalette::Highlight);
}

QColor SettingsPalette::systemRed(const QPalette& palette) {
    return isDarkAppearance(palette) ? QColor(0xFF, 0x45, 0x3A) : QColor(0xFF, 0x3B, 0x30);
}

QColor SettingsPalette::switchTrack(const QPalette& palette, double progress) {
    QColor off = primary(palette);
    // Replaces the label's own alpha instead of multiplying it, so a label at 0.85 also becomes
    // 0.18. With an opaque accent, half progress gives an alpha of 0.18 + 0.82 * 0.5 = 0.59.
    off.setAlphaF(0.18f);
    return mix(off, accent(palette), progress);
}

QPalette SettingsPalette::darkAppearance() {
    const QColor window(0x1E, 0x1E, 0x1E);
    const QColor label = withAlpha(Qt::white, 0.85);
    const QColor disabledLabel = withAlpha(Qt::white, 0.25);
    // This constructor derives a full palette from one colour, so roles not set below still have a
    // matching value. setColor without a group sets the role for the active, inactive and disabled
    // states alike.
    QPalette palette(window);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::Base, QColor(0x28, 0x28, 0x28));
    palette.setColor(QPalette::AlternateBase, QColor(0x2D, 0x2D, 0x2D));
    palette.setColor(QPalette::Button, QColor(0x3A, 0x3A, 0x3C));
    palette.setColor(QPalette::Light, QColor(0x4A, 0x4A, 0x4C));
    palette.setColor(QPalette::Midlight, QColor(0x3A, 0x3A, 0x3C));
    palette.setColor(QPalette::Mid, QColor(0x2A, 0x2A, 0x2C));
    palette.setColor(QPalette::Dark, QColor(0x16, 0x16, 0x16));
    palette.setColor(QPalette::Shadow, Qt::black);
    palette.setColor(QPalette::ToolTipBase, QColor(0x2C, 0x2C, 0x2E));
    palette.setColor(QPalette::Highlight, QColor(0x0A, 0x84, 0xFF));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, QColor(0x41, 0x9C, 0xFF));
    palette.setColor(QPalette::PlaceholderText, disabledLabel);
    // The text roles are set group by group, because disabled text needs the fainter label, at
    // 0.25 instead of 0.85.
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText,
                                           QPalette::ToolTipText, QPalette::BrightText}) {
        palette.setColor(QPalette::Active, role, label);
        palette.setColor(QPalette::Inactive, role, label);
        palette.setColor(QPalette::Disabled, role, disabledLabel);
    }
    return palette;
}

QPalette SettingsPalette::lightAppearance(const QPalette& standard) {
    // Starts from a copy, so everything except the two tooltip roles stays as the given palette
    // has it. Disabled tooltips get the same colours as the others.
    QPalette palette = standard;
    const QColor label = withAlpha(Qt::black, 0.85);
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::ToolTipBase, QColor(0xF6, 0xF6, 0xF8));
        palette.setColor(group, QPalette::ToolTipText, label);
    }
    return palette;
}
