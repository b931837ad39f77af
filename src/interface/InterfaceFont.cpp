/*
 * Sets the application font to whichever of two preferred families are installed, in that order,
 * keeping its other properties.
 */
#include "interface/InterfaceFont.h"

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>

namespace InterfaceFont {

void install() {
    const QStringList installed = QFontDatabase::families();
    QStringList families;
    for (const QString& family : {QStringLiteral("Inter"), QStringLiteral("Noto Sans CJK KR")}) {
        if (installed.contains(family))
            families.append(family);
    }
    // Without Inter the default font stays, even if the Korean family was found.
    if (!families.contains(QStringLiteral("Inter")))
        return;
    QFont font = QGuiApplication::font();
    font.setFamilies(families);
    QGuiApplication::setFont(font);
}

} // namespace InterfaceFont
