/*
 * Puts a Google button and a language picker into the step page's layouts and floats the guide
 * cursor and the failure text over them, placed relative to the button. Signals from the sign-in
 * manager lead to followSignIn, which copies its state into the button and the label and places
 * the overlays again. No layout manages the overlays, so placeOverlays must also run whenever the
 * button moves or changes size; resizeEvent and the event filter see to that. Clicks and language
 * choices leave through the caller's callbacks.
 */
#include "app/OnboardingSignInPage.h"

#include "app/GoogleSignInButton.h"
#include "app/OnboardingGuideCursor.h"
#include "app/PickerPill.h"
#include "app/SelectableMessageText.h"
#include "app/SettingsOptionNames.h"
#include "app/SettingsPalette.h"
#include "app/SettingsShapes.h"
#include "backend/SupabaseAuthManager.h"
#include "shared/Language.h"

#include <QEvent>
#include <QHBoxLayout>

namespace {
// In seconds. The English message has 19 characters, so one round takes about 19 × 0.06 + 2.0 +
// 0.6 = 3.74 s. The pause should stay longer than the cursor's 0.2 s fade, or retyping would cut
// it off.
constexpr double typingInterval = 0.06;
constexpr double holdDuration = 2.0;
constexpr double pauseDuration = 0.6;
} // namespace

OnboardingSignInPage::OnboardingSignInPage(UserDefaults& defaults, SupabaseAuthManager& authManager,
                                           Clock& clock, DesktopAppearance* appearance,
                                           WindowShapeSystem* windowShapes,
                                           std::function<void()> onGoogleSignIn,
                                           std::function<void(const QString&)> onLanguageChosen,
                                           QWidget* parent)
    : OnboardingStepPage(localized(defaults, QStringLiteral("어디를 누를지\n커서가 알려줘요."),
                                   QStringLiteral("The cursor shows you\nwhere to click.")),
                         localized(defaults, QStringLiteral("시작하려면 Google 계정으로 로그인하세요."),
                                   QStringLiteral("Sign in with your Google account to get started.")),
                         parent)
    , m_authManager(authManager)
    , m_googleButton(new GoogleSignInButton(defaults, authManager.isSigningIn()))
    , m_guideCursor(new OnboardingGuideCursor(localized(defaults, QStringLiteral("Google로 로그인해 주세요"),
                                                        QStringLiteral("Sign in with Google")),
                                              typingInterval, holdDuration, pauseDuration, clock, appearance,
                                              this))
    , m_errorLabel(new SelectableMessageText(Qt::AlignHCenter, this)) {
    auto* body = new QHBoxLayout(this->body());
    body->setContentsMargins(0, 0, 0, 0);
    body->addWidget(m_googleButton);
    connect(m_googleButton, &QAbstractButton::clicked, this, [onGoogleSignIn = std::move(onGoogleSignIn)] {
        if (onGoogleSignIn)
            onGoogleSignIn();
    });
    // A layout pass can move the button without resizing the page, which would leave the overlays
    // behind. The filter may call placeOverlays from here on; the widgets it uses were all created
    // in the initialiser list.
    m_googleButton->installEventFilter(this);

    m_errorLabel->setFont(SettingsShapes::systemFont(12));
    m_errorLabel->setFixedWidth(errorWidth);
    m_errorLabel->setTextColor(SettingsPalette::systemRed(SettingsPalette::darkAppearance()));

    const AppLanguagePreference current = SettingsOptionNames::storedLanguagePreference(defaults);
    // A choice is only passed on: this page neither stores it nor changes its own texts.
    m_languagePicker = new PickerPill(
        SettingsOptionNames::languagePreferenceName(current, defaults),
        SettingsOptionNames::languagePreferenceNames(defaults),
        [onLanguageChosen = std::move(onLanguageChosen)](const QString& option) {
            if (onLanguageChosen)
                onLanguageChosen(option);
        },
        windowShapes);
    auto* footerRow = static_cast<QHBoxLayout*>(footer()->layout());
    footerRow->addStretch(1);
    footerRow->addWidget(m_languagePicker, 0, Qt::AlignVCenter);
    footerRow->addStretch(1);

    connect(&authManager, &SupabaseAuthManager::isSigningInChanged, this,
            &OnboardingSignInPage::followSignIn);
    connect(&authManager, &SupabaseAuthManager::lastSignInErrorMessageChanged, this,
            &OnboardingSignInPage::followSignIn);
    followSignIn();
    footer()->raise();
}

// Visibility follows whether there is an error at all, not whether its text is empty. A new
// message can need another height, so the overlays are placed after it is set.
void OnboardingSignInPage::followSignIn() {
    m_googleButton->setSigningIn(m_authManager.isSigningIn());
    const std::optional<QString>& error = m_authManager.lastSignInErrorMessage();
    m_errorLabel->setMessage(error.value_or(QString()));
    m_errorLabel->setVisible(error.has_value());
    placeOverlays();
}

void OnboardingSignInPage::resizeEvent(QResizeEvent* event) {
    OnboardingStepPage::resizeEvent(event);
    placeOverlays();
}

// Qt stores a widget's new geometry before sending it Move or Resize, so placeOverlays already
// reads the new values. The event is passed on to the base class, not consumed.
bool OnboardingSignInPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_googleButton && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        placeOverlays();
    return OnboardingStepPage::eventFilter(watched, event);
}

void OnboardingSignInPage::placeOverlays() {
    // The button sits several widgets deep, while the overlays are children of the page, so its
    // position is mapped into the page's coordinates.
    const QRect button(m_googleButton->mapTo(this, QPoint(0, 0)), m_googleButton->size());

    // The guide cursor's content (cursor and bubble) centred under the button's bottom edge, then moved
    // right and down; its margins leave room for the drift and the glow.
    const QSize cursorSize = m_guideCursor->sizeHint();
    const QPointF origin = m_guideCursor->contentOrigin();
    // Taking off twice the origin is right because the cursor's margins are the same on opposite
    // sides.
    const QSizeF content(cursorSize.width() - 2 * origin.x(), cursorSize.height() - 2 * origin.y());
    // QRect's bottom() is one less than the real edge, hence the + 1. For a button at top 100 and
    // 40 high, bottom() is 139 and the edge 140, so the content's lower edge lands at 140 + 44 =
    // 184.
    const QPointF contentTopLeft(button.center().x() + 0.5 - content.width() / 2 + guideCursorOffset.x(),
                                 button.bottom() + 1 - content.height() + guideCursorOffset.y());
    // The widget begins one margin before its content, so the origin is subtracted to get its own
    // corner.
    m_guideCursor->setGeometry(QRect((contentTopLeft - origin).toPoint(), cursorSize));
    m_guideCursor->raise();

    // The failure text hangs from the button's top edge, below the guide cursor.
    const int errorHeight = m_errorLabel->heightForWidth(errorWidth);
    // With a button 320 wide at x 0, center().x() is 159, so the label runs from 10 to 310, evenly
    // about the middle. heightForWidth may give -1 for no answer, which the max turns into an
    // empty height.
    m_errorLabel->setGeometry(button.center().x() + 1 - errorWidth / 2, button.top() + errorOffset,
                              errorWidth, std::max(errorHeight, 0));
    m_errorLabel->raise();
}
