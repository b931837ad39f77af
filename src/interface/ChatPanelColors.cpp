/*
 * Supplies the panel's colours as a plain value for a light or dark scheme, and reads that scheme
 * from the lightness of a palette's window colour.
 */
#include "interface/ChatPanelColors.h"

#include <QPalette>

namespace {

QColor black(qreal opacity) {
    return QColor::fromRgbF(0, 0, 0, float(opacity));
}
QColor white(qreal opacity) {
    return QColor::fromRgbF(1, 1, 1, float(opacity));
}
QColor grey(qreal level, qreal opacity) {
    return QColor::fromRgbF(float(level), float(level), float(level), float(opacity));
}

} // namespace

ChatPanelColors ChatPanelColors::forScheme(ChatPanelColorScheme scheme) {
    if (scheme == ChatPanelColorScheme::light) {
        // The values are matched to the struct's fields by position. All are colours, so a swapped
        // pair would still compile; a new field needs its value at the same place in both lists.
        return {
            black(0.85),     black(0.4),  QColor::fromRgbF(0.8f, 0.15f, 0.15f),
            grey(0.86, 0.7), white(0.72), white(0.75),
            black(0.1),      black(0.55), black(0.06),
            black(0.1),      black(0.07),
        };
    }
    return {
        white(1),        white(0.45),      QColor::fromRgbF(1.0f, 0.6f, 0.6f),
        grey(0.38, 0.6), grey(0.16, 0.62), grey(0.2, 0.5),
        white(0.12),     white(0.7),       white(0.1),
        white(0.15),     white(0.14),
    };
}

ChatPanelColorScheme ChatPanelColors::schemeOf(const QPalette& palette) {
    // A lightness of exactly 0.5 counts as light.
    return palette.color(QPalette::Window).lightnessF() < 0.5 ? ChatPanelColorScheme::dark
                                                              : ChatPanelColorScheme::light;
}
