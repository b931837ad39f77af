/*
 * Switches the main window between the onboarding and the tabbed pages, with the settings store as
 * the source of truth. Finishing the onboarding or signing out just writes the completion flag;
 * the store's valueChanged signal leads to followStoredSetting, which rebuilds the content if it
 * no longer matches. Choosing a tab replaces the page alone and keeps the tab bar. The selected
 * section lives in this widget, so it outlasts each rebuild.
 */
#include "app/MainWindowRootView.h"

#include "app/FirstRunOnboardingView.h"
#include "app/GlimmerbayAccountView.h"
#include "app/GlimmerbayContactView.h"
#include "app/GlimmerbayGeneralSettingsView.h"
#include "app/SettingsWindow.h"
#include "app/ZeltoTabBar.h"
#include "engine/CompanionManager.h"
#include "shared/DefaultsKeys.h"
#include "shared/Language.h"
#include "shared/UserDefaults.h"

#include <QShowEvent>

namespace {
constexpr WindowTrafficLightInsets trafficLightInsets{18, 22};
} // namespace

MainWindowRootView::MainWindowRootView(CompanionManager& companionManager,
                                       OnAppVisibilityModeChanged onAppVisibilityModeChanged,
                                       const MainWindowEnvironment& environment, QWidget* parent)
    : QWidget(parent)
    , m_companionManager(companionManager)
    , m_onAppVisibilityModeChanged(std::move(onAppVisibilityModeChanged))
    , m_environment(environment) {
    connect(m_environment.userDefaults, &UserDefaults::valueChanged, this,
            &MainWindowRootView::followStoredSetting);
    rebuildContent();
}

MainWindowRootView::Factory MainWindowRootView::factory(const MainWindowEnvironment& environment) {
    // The environment is captured by value, so the factory does not depend on the caller's object.
    // The view is created without a parent, leaving its placement to whoever calls the factory.
    return [environment](CompanionManager& companionManager,
                         OnAppVisibilityModeChanged onAppVisibilityModeChanged) {
        return new MainWindowRootView(companionManager, std::move(onAppVisibilityModeChanged), environment);
    };
}

bool MainWindowRootView::hasCompletedFirstRunOnboarding() const {
    return m_environment.userDefaults->boolValue(DefaultsKeys::hasCompletedFirstRunOnboarding);
}

FirstRunOnboardingView* MainWindowRootView::onboardingView() const {
    return qobject_cast<FirstRunOnboardingView*>(m_content.data());
}

// Compares the stored values with those the content was built for, so writing an unchanged value
// does not throw away the current page and its state.
void MainWindowRootView::followStoredSetting(const QString& key) {
    if ((key == DefaultsKeys::appLanguagePreference &&
         currentAppLanguagePreference(*m_environment.userDefaults) != m_contentLanguage) ||
        (key == DefaultsKeys::hasCompletedFirstRunOnboarding &&
         hasCompletedFirstRunOnboarding() != m_contentShowsPages))
        rebuildContent();
}

void MainWindowRootView::rebuildContent() {
    // The old content may be in the middle of handling the click that led here.
    if (m_content) {
        m_content->hide();
        m_content->deleteLater();
    }
    // Both belonged to the old content, which lives on until its deferred deletion. Clearing them
    // now keeps placeContent and showSelectedPage from working on the outgoing widgets.
    m_page = nullptr;
    m_tabBar = nullptr;
    // Recorded before building, so followStoredSetting compares later changes with this content.
    m_contentLanguage = currentAppLanguagePreference(*m_environment.userDefaults);
    m_contentShowsPages = hasCompletedFirstRunOnboarding();

    if (!m_contentShowsPages) {
        m_content = new FirstRunOnboardingView(
            m_companionManager, [this] { finishOnboarding(); }, m_environment, this);
    } else {
        m_content = new QWidget(this);
        m_tabBar =
            new ZeltoTabBar(*m_environment.userDefaults, *m_environment.clock, m_selectedSection, m_content);
        connect(m_tabBar, &ZeltoTabBar::selectionChosen, this, &MainWindowRootView::selectSection);
        showSelectedPage();
    }
    placeContent();
    m_content->show();
}

void MainWindowRootView::showSelectedPage() {
    if (!m_content || !m_tabBar)
        return;
    // Reached when the section changes; after a rebuild m_page is already null. Deletion is
    // deferred because the outgoing page may itself have started the change, as the account page
    // does on sign-out.
    if (m_page) {
        m_page->hide();
        m_page->deleteLater();
    }
    switch (m_selectedSection) {
    case MainWindowSection::general:
        m_page = new GlimmerbayGeneralSettingsView(m_companionManager, m_onAppVisibilityModeChanged,
                                                   m_environment, m_content);
        break;
    case MainWindowSection::account:
        m_page = new GlimmerbayAccountView(
            [self = QPointer(this)] {
                if (self)
                    self->handleSignOut();
            },
            m_environment, m_content);
        break;
    case MainWindowSection::contact:
        m_page = new GlimmerbayContactView(*m_environment.userDefaults, m_content);
        break;
    }
    // A new child widget is stacked above its siblings, so the page would cover the floating tab
    // bar without this.
    m_tabBar->raise();
    placeContent();
    // A child added to a parent that is already visible stays hidden until shown explicitly.
    m_page->show();
}

void MainWindowRootView::selectSection(MainWindowSection section) {
    if (section == m_selectedSection)
        return;
    // Stored even when no tab bar exists; showSelectedPage then returns early, and the next build
    // of the pages uses the new section.
    m_selectedSection = section;
    if (m_tabBar)
        m_tabBar->setSelection(section);
    showSelectedPage();
}

void MainWindowRootView::finishOnboarding() {
    m_environment.userDefaults->setBool(DefaultsKeys::hasCompletedFirstRunOnboarding, true);
    m_companionManager.completeOnboarding();
}

void MainWindowRootView::handleSignOut() {
    // The selection survives the rebuild, so it is reset here; otherwise finishing the onboarding
    // again would reopen the page the user signed out from.
    selectSection(MainWindowSection::general);
    m_environment.userDefaults->setBool(DefaultsKeys::hasCompletedFirstRunOnboarding, false);
}

void MainWindowRootView::placeContent() {
    if (!m_content)
        return;
    m_content->setGeometry(rect());
    if (m_page)
        m_page->setGeometry(m_content->rect());
    if (m_tabBar) {
        const QSize bar = m_tabBar->sizeHint();
        // Centred at the bottom: in an 800 by 600 window, a 300 by 44 bar is placed at x = 250 and
        // y = 600 - 20 - 44 = 536.
        m_tabBar->setGeometry((width() - bar.width()) / 2, height() - tabBarBottomPadding - bar.height(),
                              bar.width(), bar.height());
    }
}

void MainWindowRootView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeContent();
}

void MainWindowRootView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Done on showing rather than in the constructor, because the view may not be inside its
    // window yet at that point. In another kind of window the cast gives null and nothing is set.
    if (auto* settingsWindow = qobject_cast<SettingsWindow*>(window()))
        settingsWindow->setTrafficLightInsets(trafficLightInsets);
}
