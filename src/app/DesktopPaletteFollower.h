#pragma once

#include <QObject>
#include <QPalette>

class DesktopAppearance;

// Keeps the application's palette on the desktop's colour scheme: the dark appearance while the
// desktop prefers dark, the style's standard (light) palette otherwise, and tool tips in the panel's
// colours of either. Every view that picks its colours from the palette (the chat panel, the
// onboarding) follows at its next drawing.
class DesktopPaletteFollower : public QObject {
    Q_OBJECT

public:
    explicit DesktopPaletteFollower(DesktopAppearance& appearance, QObject* parent = nullptr);

    bool isDark() const { return m_isDark; }

private:
    void apply();

    DesktopAppearance& m_appearance;
    QPalette m_lightPalette;
    bool m_isDark = false;
};
