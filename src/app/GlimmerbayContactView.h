#pragma once

#include "app/ZeltoSettingsPage.h"

#include <QList>

class PillButtonLabel;
class UserDefaults;

// The Contact page: where to send questions and feedback, and the legal documents. Its buttons take
// no action yet.
class GlimmerbayContactView : public ZeltoSettingsPage {
    Q_OBJECT

public:
    explicit GlimmerbayContactView(const UserDefaults& defaults, QWidget* parent = nullptr);

    // "Send email", then the two "View" buttons.
    QList<PillButtonLabel*> buttons() const { return m_buttons; }

private:
    QList<PillButtonLabel*> m_buttons;
};
