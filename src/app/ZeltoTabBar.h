#pragma once

#include "app/MainWindowSection.h"
#include "interface/AnimatedValue.h"
#include "shared/ClockTimer.h"

#include <QList>
#include <QWidget>

#include <optional>

class Clock;
class UserDefaults;
class ZeltoTabButton;

// The floating capsule of page tabs at the bottom of the main window. A tab's symbol turns to the
// primary colour at once when it is chosen, while the selection pill slides over to it; the first
// time the bar appears the pill already sits under the selected tab.
class ZeltoTabBar : public QWidget {
    Q_OBJECT

public:
    static constexpr int spacing = 2;
    static constexpr int padding = 5;
    static constexpr double pillSlideDuration = 0.26;

    ZeltoTabBar(const UserDefaults& defaults, Clock& clock, MainWindowSection selection,
                QWidget* parent = nullptr);

    MainWindowSection selection() const { return m_selection; }
    // The binding's other side: the root's selection changed.
    void setSelection(MainWindowSection selection);
    // The tab under the pill; none until the bar first appears.
    std::optional<MainWindowSection> pillSelection() const { return m_pillSelection; }
    // Where the pill is drawn now, in the bar's coordinates.
    QRectF pillRect() const;
    bool isPillSliding() const;

    QList<ZeltoTabButton*> tabButtons() const { return m_buttons; }
    ZeltoTabButton* tabButton(MainWindowSection section) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    // A tab was chosen (never the selected one).
    void selectionChosen(MainWindowSection section);

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void selectTab(MainWindowSection section);
    void movePill(bool animated);
    double now() const;

    Clock& m_clock;
    MainWindowSection m_selection;
    std::optional<MainWindowSection> m_pillSelection;
    QList<ZeltoTabButton*> m_buttons;
    AnimatedValue m_pillX;
    ClockTimer m_frameTimer;
};
