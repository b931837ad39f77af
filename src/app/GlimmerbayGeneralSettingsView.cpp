/*
 * Builds the general settings page and ties its controls to the stored settings, the companion
 * manager and the login item service. The two pickers write to the defaults and nothing more; the
 * change signal brings the new value back to followStoredSetting, which updates the picker and
 * tells the host. The permission controls send requests, and the manager's signals refresh them
 * through updatePermissionRows. The login switch has no such signal, so it is compared with the
 * service each time the page is shown.
 */
#include "app/GlimmerbayGeneralSettingsView.h"

#include "app/CardDivider.h"
#include "app/GlimmerbayUpdater.h"
#include "app/PermissionStatusControl.h"
#include "app/PickerPill.h"
#include "app/PillButtonLabel.h"
#include "app/SettingRow.h"
#include "app/SettingsCard.h"
#include "app/SettingsOptionNames.h"
#include "app/SettingsSection.h"
#include "app/ToggleSwitch.h"
#include "app/WindowPositionManager.h"
#include "engine/CompanionManager.h"
#include "platform/LoginItemService.h"
#include "platform/ScreenCaptureSource.h"
#include "shared/AppLanguagePreference.h"
#include "shared/DefaultsKeys.h"
#include "shared/Language.h"
#include "shared/UserDefaults.h"

#include <QShowEvent>

using namespace SettingsOptionNames;

GlimmerbayGeneralSettingsView::GlimmerbayGeneralSettingsView(
    CompanionManager& companionManager, OnAppVisibilityModeChanged onAppVisibilityModeChanged,
    const MainWindowEnvironment& environment, QWidget* parent)
    : ZeltoSettingsPage(parent)
    , m_companionManager(companionManager)
    , m_onAppVisibilityModeChanged(std::move(onAppVisibilityModeChanged))
    , m_environment(environment)
    , m_visibility(storedVisibilityMode(*environment.userDefaults))
    , m_launchesAtLogin(isOpenAtLoginEnabled()) {
    // The sections create the controls that the connections and updatePermissionRows below use, so
    // they have to be built first.
    addContent(makeAppSection());
    addContent(makePermissionsSection());
    addContent(makeAboutSection());

    connect(m_environment.userDefaults, &UserDefaults::valueChanged, this,
            &GlimmerbayGeneralSettingsView::followStoredSetting);
    // The setting can also change outside this page, so the switch follows the manager and not
    // just its own clicks.
    connect(&m_companionManager, &CompanionManager::isCursorWispAlwaysVisibleChanged, this, [this] {
        m_alwaysShowCursorSwitch->setOnQuietly(m_companionManager.isCursorWispAlwaysVisible());
    });
    // Each of the three permission signals leads to the same full refresh, since the screen
    // recording row combines two of them.
    for (const auto signal : {&CompanionManager::hasScreenRecordingPermissionChanged,
                              &CompanionManager::hasScreenContentPermissionChanged,
                              &CompanionManager::hasAccessibilityPermissionChanged})
        connect(&m_companionManager, signal, this, &GlimmerbayGeneralSettingsView::updatePermissionRows);
    // The permission controls are created without a state; this gives them their first one.
    updatePermissionRows();
}

QString GlimmerbayGeneralSettingsView::text(const char* korean, const char* english) const {
    return localized(*m_environment.userDefaults, QString::fromUtf8(korean), QString::fromUtf8(english));
}

QWidget* GlimmerbayGeneralSettingsView::makeAppSection() {
    const UserDefaults& defaults = *m_environment.userDefaults;
    // The picker's callback stores the choice; m_visibility changes later, when the stored value
    // comes back through followStoredSetting.
    m_showInPicker = new PickerPill(
        visibilityModeName(m_visibility, defaults), visibilityModeNames(defaults),
        [this](const QString& option) { selectAppVisibilityMode(option); }, m_environment.windowShapes);

    m_alwaysShowCursorSwitch = new ToggleSwitch(text("커서 항상 보이기", "Always show cursor"),
                                                m_companionManager.isCursorWispAlwaysVisible());
    // The clicked signal carries the switch's new checked state, which is passed on as it is.
    connect(m_alwaysShowCursorSwitch, &QAbstractButton::clicked, this,
            [this](bool on) { m_companionManager.setCursorWispAlwaysVisible(on); });

    m_openAtLoginSwitch = new ToggleSwitch(text("로그인 시 실행", "Open at login"), m_launchesAtLogin);
    connect(m_openAtLoginSwitch, &QAbstractButton::clicked, this,
            &GlimmerbayGeneralSettingsView::setLaunchesAtLogin);

    m_languagePicker = new PickerPill(
        languagePreferenceName(storedLanguagePreference(defaults), defaults),
        languagePreferenceNames(defaults),
        [this](const QString& option) { selectLanguagePreference(option); }, m_environment.windowShapes);

    return settingsSection(
        text("앱", "App"),
        new SettingsCard(
            {new SettingRow(text("표시 위치", "Show in"), SettingRow::standardHeight, m_showInPicker),
             new CardDivider,
             new SettingRow(text("커서 항상 보이기", "Always show cursor"), SettingRow::standardHeight,
                            m_alwaysShowCursorSwitch),
             new CardDivider,
             new SettingRow(text("로그인 시 실행", "Open at login"), SettingRow::standardHeight,
                            m_openAtLoginSwitch),
             new CardDivider,
             new SettingRow(text("언어", "Language"), SettingRow::standardHeight, m_languagePicker)}));
}

QWidget* GlimmerbayGeneralSettingsView::makePermissionsSection() {
    const QString allowed = text("허용됨", "Allowed");
    const QString allow = text("허용", "Allow");
    m_screenRecordingStatus =
        new PermissionStatusControl(allowed, allow, [this] { requestScreenRecordingAccess(); });
    m_accessibilityStatus = new PermissionStatusControl(allowed, allow, [this] {
        if (m_environment.permissionPrompts)
            WindowPositionManager(*m_environment.permissionPrompts).requestAccessibilityPermission();
    });
    return settingsSection(
        text("권한", "Permissions"),
        new SettingsCard({new SettingRow(text("화면 기록", "Screen Recording"), SettingRow::standardHeight,
                                         m_screenRecordingStatus),
                          new CardDivider,
                          new SettingRow(text("접근성", "Accessibility"), SettingRow::standardHeight,
                                         m_accessibilityStatus)}));
}

QWidget* GlimmerbayGeneralSettingsView::makeAboutSection() {
    m_checkForUpdatesButton = new PillButtonLabel(text("업데이트 확인", "Check for updates"));
    connect(m_checkForUpdatesButton, &QAbstractButton::clicked, this, [this] {
        // The updater is optional; without one the button stays in place and a click does nothing.
        if (m_environment.updater)
            m_environment.updater->checkForUpdates();
    });
    m_versionRow = new SettingRow(text("버전 ", "Version ") + m_environment.appVersion,
                                  SettingRow::standardHeight, m_checkForUpdatesButton);
    return settingsSection(text("정보", "About"), new SettingsCard({m_versionRow}));
}

void GlimmerbayGeneralSettingsView::updatePermissionRows() {
    // Recording counts as granted once both permissions are there. With the first granted and the
    // second not, the control stays on "Allow", and pressing it leads to the test capture in
    // requestScreenRecordingAccess.
    m_screenRecordingStatus->setGranted(m_companionManager.hasScreenRecordingPermission() &&
                                        m_companionManager.hasScreenContentPermission());
    m_accessibilityStatus->setGranted(m_companionManager.hasAccessibilityPermission());
}

// Receives the key of a changed setting and handles the two shown on this page; other keys pass
// without effect. A choice made in a picker and a change written elsewhere both arrive here, so
// the host is told in one place.
void GlimmerbayGeneralSettingsView::followStoredSetting(const QString& key) {
    const UserDefaults& defaults = *m_environment.userDefaults;
    if (key == DefaultsKeys::appVisibilityMode) {
        const AppVisibilityMode stored = storedVisibilityMode(defaults);
        // Storing the mode already shown must not call the host again.
        if (stored == m_visibility)
            return;
        // Updated before the host's callback runs, so if that stores the same mode again the check
        // above ends it.
        m_visibility = stored;
        m_showInPicker->setCurrentText(visibilityModeName(stored, defaults));
        if (m_onAppVisibilityModeChanged)
            m_onAppVisibilityModeChanged(stored);
    } else if (key == DefaultsKeys::appLanguagePreference) {
        // No copy of the language is kept here, so the picker is set from the store each time.
        m_languagePicker->setCurrentText(
            languagePreferenceName(storedLanguagePreference(defaults), defaults));
    }
}

void GlimmerbayGeneralSettingsView::selectAppVisibilityMode(const QString& text) {
    // The option text is matched against the names in the current interface language; a text that
    // matches none writes nothing.
    if (const auto mode = visibilityModeNamed(text, *m_environment.userDefaults))
        m_environment.userDefaults->setString(DefaultsKeys::appVisibilityMode, rawValue(*mode));
}

void GlimmerbayGeneralSettingsView::selectLanguagePreference(const QString& text) {
    if (const auto preference = languagePreferenceNamed(text, *m_environment.userDefaults))
        m_environment.userDefaults->setString(DefaultsKeys::appLanguagePreference, rawValue(*preference));
}

// Picks the next step towards a working capture. The order matters: the manager's known grant is
// checked first, then the system's present answer, and the prompt comes up only if both say no.
void GlimmerbayGeneralSettingsView::requestScreenRecordingAccess() {
    // Granted but not yet proven by a capture: the test capture confirms it.
    if (m_companionManager.hasScreenRecordingPermission()) {
        m_companionManager.requestScreenContentPermission();
        return;
    }
    // Granted meanwhile: the engine's next poll sees it.
    if (m_environment.screenCapture && m_environment.screenCapture->preflightAccess())
        return;
    if (m_environment.permissionPrompts)
        WindowPositionManager(*m_environment.permissionPrompts).promptForScreenRecording();
}

bool GlimmerbayGeneralSettingsView::isOpenAtLoginEnabled() const {
    // Without a login item service the setting reads as off.
    return m_environment.loginItem && m_environment.loginItem->isEnabled();
}

// Brings the switch, the remembered state and the service to the given value. Used both for the
// user's clicks and for following the real state, so it may be called with the value it already
// has.
void GlimmerbayGeneralSettingsView::setLaunchesAtLogin(bool on) {
    // Done before the comparison, so the switch is put right even when the remembered state
    // already matches.
    m_openAtLoginSwitch->setOnQuietly(on);
    if (on == m_launchesAtLogin)
        return;
    // Has to be set before the service is called: on failure applyOpenAtLogin calls back into this
    // method, and the comparison above is what ends that loop.
    m_launchesAtLogin = on;
    applyOpenAtLogin(on);
}

// Asks the service for the change and falls back to the real state if that fails. With no service,
// turning on sets the flag to true and fails, so setLaunchesAtLogin(false) runs; that fails once
// more, and the next call finds false equal to false and stops.
void GlimmerbayGeneralSettingsView::applyOpenAtLogin(bool on) {
    // Starts out as a failure, so a missing service takes the same way back as a refused change.
    Result<void> changed = Error{QStringLiteral("LoginItemService"), -1, QStringLiteral("No login items")};
    if (LoginItemService* loginItem = m_environment.loginItem)
        changed = on ? loginItem->registerItem() : loginItem->unregisterItem();
    // Not reported: the switch shows the real state instead.
    if (!changed)
        setLaunchesAtLogin(isOpenAtLoginEnabled());
}

// Catches what changed while the page was hidden, such as a login item switched off in the
// system's settings. Changed permissions come back through the manager's signals.
void GlimmerbayGeneralSettingsView::refreshOnAppear() {
    setLaunchesAtLogin(isOpenAtLoginEnabled());
    m_companionManager.refreshAllPermissions();
}

void GlimmerbayGeneralSettingsView::showEvent(QShowEvent* event) {
    ZeltoSettingsPage::showEvent(event);
    // Spontaneous show events come from the window system, for instance when a minimized window is
    // restored; the refresh is kept for shows the application itself causes.
    if (!event->spontaneous())
        refreshOnAppear();
}
