#pragma once

#include <QAbstractButton>

// The small action button of the settings pages and of the onboarding's permission rows: a plain
// button (no system chrome) whose whole face is the pill label: the title in 13-point medium on a
// faint capsule with a one-point outline, 26 points high. The pointing hand shows over it.
class PillButtonLabel : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int pillHeight = 26;
    static constexpr int horizontalPadding = 12;

    explicit PillButtonLabel(const QString& title, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};
