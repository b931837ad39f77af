/*
 * Answers the style query for the tool tip wake-up delay from the settings store and passes other
 * hints to the base style.
 */
#include "app/InitialToolTipDelayStyle.h"

#include "shared/DefaultsKeys.h"
#include "shared/UserDefaults.h"

#include <algorithm>

namespace {

constexpr qint64 maximumDelayMilliseconds = 60000;

} // namespace

InitialToolTipDelayStyle::InitialToolTipDelayStyle(UserDefaults& defaults)
    : m_defaults(defaults) {}

int InitialToolTipDelayStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                                        QStyleHintReturn* returnData) const {
    if (hint == SH_ToolTip_WakeUpDelay) {
        // Zero is accepted, a negative value falls through to the base style, and 90000 becomes
        // 60000. The limit is applied in 64 bits, before narrowing to int.
        if (const auto delay = m_defaults.integerValue(DefaultsKeys::initialToolTipDelay);
            delay && *delay >= 0)
            return static_cast<int>(std::min<qint64>(*delay, maximumDelayMilliseconds));
    }
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}
