#pragma once

#include "app/ElidingLabel.h"
#include "app/SettingsPalette.h"

// A label in an adaptive colour of the settings palette, resolved again whenever the palette it
// inherits changes (an appearance change redraws it in the other column).
class AdaptiveLabel : public ElidingLabel {
    Q_OBJECT

public:
    AdaptiveLabel(const QString& text, AdaptiveColor color, QWidget* parent = nullptr);

    AdaptiveColor color() const { return m_color; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void resolveColor();

    AdaptiveColor m_color;
    bool m_resolving = false;
};
