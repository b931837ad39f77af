#pragma once

#include "app/MainWindowEnvironment.h"
#include "app/ZeltoSettingsPage.h"
#include "shared/AppVisibilityMode.h"

#include <functional>

class CompanionManager;
class PermissionStatusControl;
class PickerPill;
class PillButtonLabel;
class SettingRow;
class ToggleSwitch;

// The first page of the main window: where the application shows, the companion cursor, starting at
// login and the interface language; the two permissions with an "Allow" for each missing one; the
// version and the update check. Every change takes effect at once.
class GlimmerbayGeneralSettingsView : public ZeltoSettingsPage {
    Q_OBJECT

public:
    using OnAppVisibilityModeChanged = std::function<void(AppVisibilityMode)>;

    GlimmerbayGeneralSettingsView(CompanionManager& companionManager,
                                  OnAppVisibilityModeChanged onAppVisibilityModeChanged,
                                  const MainWindowEnvironment& environment, QWidget* parent = nullptr);

    // The pickers' choices, by option text.
    void selectAppVisibilityMode(const QString& text);
    void selectLanguagePreference(const QString& text);
    // The Screen Recording "Allow".
    void requestScreenRecordingAccess();

    // The mirror of the login-item status; every change of it is applied to the login item.
    bool launchesAtLogin() const { return m_launchesAtLogin; }
    void setLaunchesAtLogin(bool on);
    void refreshOnAppear();

    PickerPill* showInPicker() const { return m_showInPicker; }
    PickerPill* languagePicker() const { return m_languagePicker; }
    ToggleSwitch* alwaysShowCursorSwitch() const { return m_alwaysShowCursorSwitch; }
    ToggleSwitch* openAtLoginSwitch() const { return m_openAtLoginSwitch; }
    PermissionStatusControl* screenRecordingStatus() const { return m_screenRecordingStatus; }
    PermissionStatusControl* accessibilityStatus() const { return m_accessibilityStatus; }
    SettingRow* versionRow() const { return m_versionRow; }
    PillButtonLabel* checkForUpdatesButton() const { return m_checkForUpdatesButton; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* makeAppSection();
    QWidget* makePermissionsSection();
    QWidget* makeAboutSection();
    void applyOpenAtLogin(bool on);
    bool isOpenAtLoginEnabled() const;
    void followStoredSetting(const QString& key);
    void updatePermissionRows();
    QString text(const char* korean, const char* english) const;

    CompanionManager& m_companionManager;
    OnAppVisibilityModeChanged m_onAppVisibilityModeChanged;
    MainWindowEnvironment m_environment;
    AppVisibilityMode m_visibility;
    bool m_launchesAtLogin = false;

    PickerPill* m_showInPicker = nullptr;
    PickerPill* m_languagePicker = nullptr;
    ToggleSwitch* m_alwaysShowCursorSwitch = nullptr;
    ToggleSwitch* m_openAtLoginSwitch = nullptr;
    PermissionStatusControl* m_screenRecordingStatus = nullptr;
    PermissionStatusControl* m_accessibilityStatus = nullptr;
    SettingRow* m_versionRow = nullptr;
    PillButtonLabel* m_checkForUpdatesButton = nullptr;
};
