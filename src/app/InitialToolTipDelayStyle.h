#pragma once

#include <QProxyStyle>

class UserDefaults;

// The application's style with the delay before a tool tip appears taken from the settings store
// ("NSInitialToolTipDelay", in milliseconds); without a stored or registered value the base style's.
class InitialToolTipDelayStyle : public QProxyStyle {
    Q_OBJECT

public:
    explicit InitialToolTipDelayStyle(UserDefaults& defaults);

    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;

private:
    UserDefaults& m_defaults;
};
