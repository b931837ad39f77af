#include "app/DesktopPaletteFollower.h"

#include "app/SettingsPalette.h"
#include "platform/DesktopAppearance.h"

#include <QApplication>
#include <QStyle>
#include <QToolTip>
#include <QVariant>
#include <QWidget>

DesktopPaletteFollower::DesktopPaletteFollower(DesktopAppearance& appearance, QObject* parent)
    : QObject(parent)
    , m_appearance(appearance)
    , m_lightPalette(SettingsPalette::lightAppearance(QApplication::style()->standardPalette())) {
    m_appearance.watchChanges(this, [this] { apply(); });
    apply();
}

void DesktopPaletteFollower::apply() {
    const bool isDark = m_appearance.prefersDarkAppearance();
    if (isDark == m_isDark &&
        QApplication::palette() == (isDark ? SettingsPalette::darkAppearance() : m_lightPalette))
        return;
    m_isDark = isDark;
    const QPalette palette = isDark ? SettingsPalette::darkAppearance() : m_lightPalette;
    // Windows made from now on take the application's palette; the windows there already do not
    // follow it by themselves (Qt 6.4) and are given it too, except those with a palette of their own.
    QApplication::setPalette(palette);
    // Tool tips keep a palette of their own, taken once from the style.
    QToolTip::setPalette(palette);
    static const char* const followsDesktop = "glimmerbayFollowsDesktopPalette";
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->testAttribute(Qt::WA_SetPalette) && !window->property(followsDesktop).toBool())
            continue;
        window->setPalette(palette);
        window->setProperty(followsDesktop, true);
    }
}
