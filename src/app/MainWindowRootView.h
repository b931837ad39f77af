#pragma once

#include "app/MainWindowEnvironment.h"
#include "app/MainWindowSection.h"
#include "app/ZeltoTabBar.h"
#include "shared/AppLanguagePreference.h"
#include "shared/AppVisibilityMode.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class CompanionManager;
class FirstRunOnboardingView;

// The whole content of the main window: the first-run onboarding until it is finished, afterwards
// the General, Account and Contact pages under a floating tab bar. Everything is built anew in the
// new language whenever the interface language changes; the selected page survives that. Finishing
// the onboarding and signing out move the window between the two.
class MainWindowRootView : public QWidget {
    Q_OBJECT

public:
    using OnAppVisibilityModeChanged = std::function<void(AppVisibilityMode)>;
    using Factory = std::function<QWidget*(CompanionManager&, OnAppVisibilityModeChanged)>;

    static constexpr int tabBarBottomPadding = 20;

    MainWindowRootView(CompanionManager& companionManager,
                       OnAppVisibilityModeChanged onAppVisibilityModeChanged,
                       const MainWindowEnvironment& environment, QWidget* parent = nullptr);

    // What the settings window manager calls to build its content.
    static Factory factory(const MainWindowEnvironment& environment);

    MainWindowSection selectedSection() const { return m_selectedSection; }
    bool hasCompletedFirstRunOnboarding() const;

    // The onboarding's last step: the pages show, and the companion points at the tray icon.
    void finishOnboarding();
    // After a sign-out: back to the onboarding, which shows the General page when finished again.
    void handleSignOut();
    void selectSection(MainWindowSection section);

    // The content as built now: the onboarding, or the page and the tab bar.
    QWidget* content() const { return m_content; }
    FirstRunOnboardingView* onboardingView() const;
    QWidget* currentPage() const { return m_page; }
    ZeltoTabBar* tabBar() const { return m_tabBar; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void rebuildContent();
    void showSelectedPage();
    void followStoredSetting(const QString& key);
    void placeContent();

    CompanionManager& m_companionManager;
    OnAppVisibilityModeChanged m_onAppVisibilityModeChanged;
    MainWindowEnvironment m_environment;
    MainWindowSection m_selectedSection = MainWindowSection::general;
    // What the content was built for.
    AppLanguagePreference m_contentLanguage = AppLanguagePreference::system;
    bool m_contentShowsPages = false;
    QPointer<QWidget> m_content;
    QPointer<QWidget> m_page;
    QPointer<ZeltoTabBar> m_tabBar;
};
