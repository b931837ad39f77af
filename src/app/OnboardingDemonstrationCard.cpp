/*
 * Lays out an icon, the application's name and an animated switch in a row on a painted card of
 * fixed height. The constructor builds the whole row and hands the clock and the reduced-motion
 * choice to the switch; afterwards the card only paints its own background and border.
 */
#include "app/OnboardingDemonstrationCard.h"

#include "app/AccessibleElements.h"
#include "app/DemoSwitch.h"
#include "app/SettingsPalette.h"
#include "app/SettingsShapes.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

OnboardingDemonstrationCard::OnboardingDemonstrationCard(const QString& accessibleLabel, Clock& clock,
                                                         bool reduceMotion, QWidget* parent)
    : QWidget(parent)
    , m_switch(new DemoSwitch(clock)) {
    setFixedHeight(cardHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    AccessibleElements::presentAsSingleElement(*this);
    setAccessibleName(accessibleLabel);
    m_switch->setReduceMotion(reduceMotion);

    auto* icon = new QLabel;
    icon->setFixedSize(iconSize, iconSize);
    // Rendered for the pixel ratio known at construction, so the icon is sharp on a scaled
    // display.
    icon->setPixmap(applicationIcon().pixmap(QSize(iconSize, iconSize), devicePixelRatioF()));
    auto* name = new QLabel(applicationName);
    name->setFont(SettingsShapes::systemFont(14));

    // Installed on the card itself, so adding the icon, name and switch makes them its children;
    // they were created without a parent, and the card then owns them.
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(leadingPadding, 0, trailingPadding, 0);
    layout->setSpacing(spacing);
    layout->addWidget(icon, 0, Qt::AlignVCenter);
    layout->addWidget(name, 0, Qt::AlignVCenter);
    // Takes up the spare width, which pushes the switch to the trailing edge.
    layout->addStretch(1);
    layout->addWidget(m_switch, 0, Qt::AlignVCenter);
}

QIcon OnboardingDemonstrationCard::applicationIcon() {
    const QIcon windowIcon = QGuiApplication::windowIcon();
    return windowIcon.isNull() ? QIcon(QStringLiteral(":/images/glimmerbay-icon.svg")) : windowIcon;
}

void OnboardingDemonstrationCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    SettingsShapes::fillAndOutline(painter, QRectF(rect()), cornerRadius,
                                   SettingsPalette::cardBackground.resolve(*this),
                                   SettingsPalette::cardBorder.resolve(*this));
}
