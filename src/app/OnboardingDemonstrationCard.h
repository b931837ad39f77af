#pragma once

#include <QIcon>
#include <QWidget>

class Clock;
class DemoSwitch;

// What to look for in the desktop's settings: the application's icon and name with a switch that
// keeps turning itself on, on a small card. Assistive technologies see it as one element.
class OnboardingDemonstrationCard : public QWidget {
    Q_OBJECT

public:
    static constexpr int cardHeight = 48;
    static constexpr int iconSize = 28;
    static constexpr int spacing = 8;
    static constexpr int leadingPadding = 8;
    static constexpr int trailingPadding = 14;
    static constexpr qreal cornerRadius = 10;
    static inline const QString applicationName = QStringLiteral("Glimmerbay");

    OnboardingDemonstrationCard(const QString& accessibleLabel, Clock& clock, bool reduceMotion,
                                QWidget* parent = nullptr);

    DemoSwitch* demoSwitch() const { return m_switch; }
    // The running application's icon: the one it set for its windows, else its own drawing.
    static QIcon applicationIcon();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    DemoSwitch* m_switch;
};
