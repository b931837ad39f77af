#pragma once

#include <QAbstractButton>

class QVariantAnimation;

// A switch-style toggle without a visible label: a capsule track in the accent colour while on, with a
// white knob that slides to the trailing end. Its title serves accessibility only.
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr QSize trackSize{38, 22};
    static constexpr int knobDiameter = 18;
    static constexpr int knobPadding = 2;

    ToggleSwitch(const QString& accessibleTitle, bool isOn, QWidget* parent = nullptr);

    // Moves the switch without announcing a change, for state that comes from elsewhere.
    void setOnQuietly(bool on);

    QSize sizeHint() const override { return trackSize; }
    QSize minimumSizeHint() const override { return trackSize; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override;

private:
    void slideKnob(bool animated);

    QVariantAnimation* m_knob;
};
