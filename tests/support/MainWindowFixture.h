#pragma once

#include "AwaitTask.h"
#include "EngineFixture.h"
#include "FakeBrowserOpener.h"
#include "FakeLoginItemService.h"
#include "FakeSecretStore.h"
#include "FakeSoftwareUpdater.h"
#include "PermissionFakes.h"
#include "app/GlimmerbayUpdater.h"
#include "app/MainWindowEnvironment.h"
#include "backend/SupabaseAuthManager.h"

#include <memory>

// The main window's pages over fakes: an engine with fake permissions, a login item, a browser, an
// updater with an https feed, and a sign-in manager over an in-memory secret store. The backend is
// unreachable unless a test hands in the local one; a session stored before construction is loaded
// by the time the constructor returns. Make the engine with makeEngine() before use.
struct MainWindowFixture {
    PermissionFakes permissions;
    EngineFixture engine;
    FakeLoginItemService loginItem;
    FakeBrowserOpener browser;
    // What the sign-in opens the sign-in address with (the fake browser unless a test sets another).
    BrowserOpener* signInBrowser = &browser;
    FakeSecretStore secrets;
    FakeSoftwareUpdater* updater = nullptr;
    std::unique_ptr<GlimmerbayUpdater> updaterWrapper;
    BackendConfiguration backend;
    std::unique_ptr<SupabaseAuthManager> auth;

    explicit MainWindowFixture(
        QStringList preferredLanguages = {QStringLiteral("en-US")},
        BackendConfiguration backendConfiguration = {QUrl(QStringLiteral("http://127.0.0.1:9/")),
                                                     QStringLiteral("anonymous-key")})
        : engine(std::move(preferredLanguages))
        , backend(std::move(backendConfiguration)) {
        updaterWrapper = std::make_unique<GlimmerbayUpdater>(
            QStringLiteral("https://updates.glimmerbay.test/appcast.xml"), engine.clock, [this](bool) {
                auto fake = std::make_unique<FakeSoftwareUpdater>();
                updater = fake.get();
                return fake;
            });
        restartAuth();
    }

    // A new sign-in manager (a relaunch), starting from the stored session given, if any. With
    // holdStoredSession it is still loading the stored session when this returns (releaseReads()).
    void restartAuth(std::optional<SupabaseSession> storedSession = std::nullopt,
                     bool holdStoredSession = false) {
        auth.reset();
        if (storedSession)
            secrets.items.insert({SupabaseSessionStore::service, SupabaseSessionStore::account},
                                 QString::fromUtf8(storedSession->toJSON()));
        if (holdStoredSession)
            secrets.holdReads();
        auth = std::make_unique<SupabaseAuthManager>(SupabaseAuthManager::Dependencies{
            backend, &secrets, signInBrowser, &engine.clock, &engine.defaults.defaults(), {}});
        if (!holdStoredSession)
            TestSupport::awaitTask(auth->waitForStoredSession());
    }

    // A session as the keychain would hold it after a sign-in.
    static SupabaseSession storedSession() {
        return {QStringLiteral("access-token"),
                QStringLiteral("refresh-token"),
                QDateTime::currentDateTimeUtc().addSecs(3600),
                QStringLiteral("user-1"),
                QStringLiteral("ada@example.com"),
                QStringLiteral("Ada Lovelace")};
    }

    CompanionManager& makeEngine() { return permissions.makeEngine(engine); }
    UserDefaults& defaults() { return engine.defaults.defaults(); }

    MainWindowEnvironment environment() {
        MainWindowEnvironment environment;
        environment.userDefaults = &engine.defaults.defaults();
        environment.authManager = auth.get();
        environment.clock = &engine.clock;
        environment.permissionPrompts = &permissions.prompts;
        environment.screenCapture = &permissions.capture;
        environment.loginItem = &loginItem;
        environment.updater = updaterWrapper.get();
        environment.browser = &browser;
        environment.appVersion = QStringLiteral("1.4.2");
        environment.accountSiteBaseURL = QStringLiteral("https://glimmerbay.test");
        return environment;
    }
};
