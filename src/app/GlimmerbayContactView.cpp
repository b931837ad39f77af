/*
 * Lays out the contact and legal cards from localized titles, and collects each button in a list
 * as it is made.
 */
#include "app/GlimmerbayContactView.h"

#include "app/CardDivider.h"
#include "app/PillButtonLabel.h"
#include "app/SettingRow.h"
#include "app/SettingsCard.h"
#include "app/SettingsSection.h"
#include "shared/Language.h"

GlimmerbayContactView::GlimmerbayContactView(const UserDefaults& defaults, QWidget* parent)
    : ZeltoSettingsPage(parent) {
    // Captures the defaults by reference, which is fine because the lambda is used during
    // construction only.
    const auto text = [&defaults](const char* korean, const char* english) {
        return localized(defaults, QString::fromUtf8(korean), QString::fromUtf8(english));
    };
    // Creates a button and records it, so the list's order is the order of these calls. Braced
    // lists are evaluated left to right: index 0 is the e-mail button, 1 the terms and 2 the
    // privacy policy. Moving a row changes these positions for users of buttons().
    const auto pill = [this](const QString& title) {
        auto* button = new PillButtonLabel(title);
        m_buttons.append(button);
        return button;
    };
    constexpr int height = SettingRow::standardHeight;
    addContent(settingsSection(
        text("문의", "Contact"),
        new SettingsCard({new SettingRow(text("문의 · 의견 보내기", "Questions and feedback"), height,
                                         pill(text("이메일 보내기", "Send email")))})));
    addContent(settingsSection(text("약관", "Legal"),
                               new SettingsCard({new SettingRow(text("이용약관", "Terms of service"), height,
                                                                pill(text("보기", "View"))),
                                                 new CardDivider,
                                                 new SettingRow(text("개인정보 처리방침", "Privacy policy"),
                                                                height, pill(text("보기", "View")))})));
}
