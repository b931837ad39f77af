/*
 * Turns three permission flags held by the engine into two status rows and a gate on moving on.
 * The constructor builds the widgets, joins the flags' change signals to followPermissions and
 * calls it once, so the page is right before any signal arrives. Clicking "Allow" just runs the
 * caller's action; a row changes when the engine's flag does. The "Get started" button and the key
 * shortcuts both end in getStartedIfAllowed, which reads the flags again.
 */
#include "app/OnboardingPermissionsPage.h"

#include "app/AdaptiveLabel.h"
#include "app/CardDivider.h"
#include "app/OnboardingButton.h"
#include "app/PermissionStatusControl.h"
#include "app/SettingRow.h"
#include "app/SettingsCard.h"
#include "app/SettingsShapes.h"
#include "engine/CompanionManager.h"
#include "interface/BrandColors.h"
#include "shared/Language.h"

#include <QHBoxLayout>
#include <QShortcut>
#include <QVBoxLayout>

namespace {

// Callers may leave an action unset; calling an empty std::function directly would throw.
void run(const std::function<void()>& action) {
    if (action)
        action();
}

} // namespace

OnboardingPermissionsPage::OnboardingPermissionsPage(const UserDefaults& defaults,
                                                     CompanionManager& companionManager,
                                                     bool canOpenDesktopSettings, Actions actions,
                                                     QWidget* parent)
    : OnboardingStepPage(
          localized(defaults, QStringLiteral("두 가지 설정을\n켜 주세요."),
                    QStringLiteral("Turn on\ntwo settings.")),
          localized(defaults, QStringLiteral("질문할 때만 화면을 보고, 클릭해야 할 곳을 정확히 짚어요."),
                    QStringLiteral("Glimmerbay only looks at your screen when you ask, and points to "
                                   "exactly where to click.")),
          parent)
    , m_companionManager(companionManager)
    , m_actions(std::move(actions)) {
    // The language is read as each text is built, and nothing here rebuilds the texts, so an
    // existing page keeps the language it was made with.
    const auto text = [&defaults](const char* korean, const char* english) {
        return localized(defaults, QString::fromUtf8(korean), QString::fromUtf8(english));
    };
    const QString allowed = text("허용됨", "Allowed");
    const QString allow = text("허용", "Allow");
    // The lambda looks the action up in m_actions when clicked. The constructor's actions
    // parameter has already been moved from and must not be used here.
    m_screenRecordingStatus = new PermissionStatusControl(
        allowed, allow, [this] { run(m_actions.allowScreenRecording); }, BrandColors::brandYellow());
    m_accessibilityStatus = new PermissionStatusControl(
        allowed, allow, [this] { run(m_actions.allowAccessibility); }, BrandColors::brandYellow());
    auto* card = new SettingsCard(
        {new SettingRow(text("화면 기록", "Screen Recording"), SettingRow::standardHeight,
                        m_screenRecordingStatus),
         new CardDivider,
         new SettingRow(text("접근성", "Accessibility"), SettingRow::standardHeight, m_accessibilityStatus)});

    m_hint = new AdaptiveLabel(hintText(defaults, canOpenDesktopSettings), SettingsPalette::secondaryLabel);
    m_hint->setFont(SettingsShapes::systemFont(12));
    m_hint->setWordWrap(true);

    // The local variable hides the inherited body(), hence the explicit this->.
    auto* body = new QVBoxLayout(this->body());
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(bodySpacing);
    body->addWidget(card);
    body->addWidget(m_hint);

    m_backButton = new OnboardingButton(text("이전", "Back"), false, false);
    connect(m_backButton, &QAbstractButton::clicked, this, [this] { run(m_actions.back); });
    m_getStartedButton = new OnboardingButton(text("시작하기", "Get started"), true, false);
    connect(m_getStartedButton, &QAbstractButton::clicked, this,
            &OnboardingPermissionsPage::getStartedIfAllowed);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addWidget(m_backButton);
    buttons->addWidget(m_getStartedButton);
    // The unchecked cast relies on OnboardingStepPage giving its footer a QHBoxLayout; another
    // layout type there would make this undefined behaviour. The stretch then pushes the buttons
    // to the right edge.
    auto* footerRow = static_cast<QHBoxLayout*>(footer()->layout());
    footerRow->addStretch(1);
    footerRow->addLayout(buttons);

    // "Get started" is the window's default button.
    for (const int key : {Qt::Key_Return, Qt::Key_Enter}) {
        // Qt reports the main key as Return and the keypad's as Enter, so each needs its own
        // shortcut. With the window context they work wherever the focus is in the window.
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, &OnboardingPermissionsPage::getStartedIfAllowed);
    }

    // Looping over the signals in a braced list works because their member pointers share one
    // type; a signal with different parameters would need its own connect.
    for (const auto signal : {&CompanionManager::hasScreenRecordingPermissionChanged,
                              &CompanionManager::hasScreenContentPermissionChanged,
                              &CompanionManager::hasAccessibilityPermissionChanged})
        connect(&m_companionManager, signal, this, &OnboardingPermissionsPage::followPermissions);
    followPermissions();
}

QString OnboardingPermissionsPage::hintText(const UserDefaults& defaults, bool canOpenDesktopSettings) {
    // No desktop asks the user here: "Allow" itself grants what it can. A desktop with settings of its
    // own gets them opened by a further "Allow" when something stays off; elsewhere nothing opens.
    QString korean = QStringLiteral("허용을 누르면 바로 켜지고 “허용됨”으로 바뀌어요. 열리는 창은 없어요.");
    QString english =
        QStringLiteral("Clicking Allow turns the setting on at once and shows “Allowed”. No window opens.");
    if (canOpenDesktopSettings) {
        // Appended straight to the text above, so each added sentence brings its own leading
        // space.
        korean += QStringLiteral(" 켜지지 않으면 허용을 한 번 더 눌러 데스크톱 설정을 여세요.");
        english += QStringLiteral(" If it stays off, click Allow again to open your desktop’s settings.");
    }
    return localized(defaults, korean, english);
}

// Both flags are required: with the permission held but no confirmed content, the row still offers
// "Allow" and "Get started" stays off.
bool OnboardingPermissionsPage::isScreenRecordingGranted(const CompanionManager& companionManager) {
    return companionManager.hasScreenRecordingPermission() && companionManager.hasScreenContentPermission();
}

bool OnboardingPermissionsPage::areAllPermissionsGranted(const CompanionManager& companionManager) {
    return isScreenRecordingGranted(companionManager) && companionManager.hasAccessibilityPermission();
}

// Reads all the flags whichever signal came, so the order of signals doesn't matter. With both
// screen flags on and accessibility off, the first row shows "Allowed", the second "Allow", and
// the button is disabled. Losing a permission later disables it again.
void OnboardingPermissionsPage::followPermissions() {
    m_screenRecordingStatus->setGranted(isScreenRecordingGranted(m_companionManager));
    m_accessibilityStatus->setGranted(m_companionManager.hasAccessibilityPermission());
    const bool allGranted = areAllPermissionsGranted(m_companionManager);
    m_getStartedButton->setWelcome(allGranted);
    m_getStartedButton->setEnabled(allGranted);
}

// The shortcuts don't go through the button, so its disabled state would not hold them back; this
// check does.
void OnboardingPermissionsPage::getStartedIfAllowed() {
    if (areAllPermissionsGranted(m_companionManager))
        run(m_actions.getStarted);
}
