#pragma once

#include <QColor>

class QPalette;

enum class ChatPanelColorScheme { light, dark };

// The chat panel's colours for the light or the dark appearance. Built afresh at each drawing, so a
// change of the desktop's appearance recolours the panel at once.
struct ChatPanelColors {
    QColor primaryText;
    QColor secondaryText;
    QColor errorText;
    QColor userBubbleTint;
    QColor assistantBubbleTint;
    QColor composerTint;
    QColor composerOutline;
    QColor iconForeground;
    QColor disabledButtonFill;
    QColor disabledButtonOutline;
    QColor stopButtonFill;

    static ChatPanelColors forScheme(ChatPanelColorScheme scheme);
    // Dark when the palette's window colour is dark; every other appearance counts as light.
    static ChatPanelColorScheme schemeOf(const QPalette& palette);
};
