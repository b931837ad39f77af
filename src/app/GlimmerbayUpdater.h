#pragma once

#include "platform/SoftwareUpdater.h"
#include "shared/Task.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class Clock;

// The application's software updating: on only when the build sets an https update feed; then one
// background check shortly after launch, once the updater is idle, and the check the settings page
// offers.
class GlimmerbayUpdater : public QObject {
    Q_OBJECT

public:
    // Creates the updater controller, starting it or not.
    using ControllerFactory = std::function<std::unique_ptr<SoftwareUpdater>(bool startingUpdater)>;

    // The process-wide instance, created on first use with the build's feed address and never released.
    static GlimmerbayUpdater& shared();

    GlimmerbayUpdater(const QString& feedAddress, Clock& clock,
                      const ControllerFactory& makeUpdaterController, QObject* parent = nullptr);
    ~GlimmerbayUpdater() override;

    bool isConfigured() const { return m_isConfigured; }

    // The check the user asks for.
    void checkForUpdates();

private:
    void startBackgroundUpdateCheck();

    std::unique_ptr<SoftwareUpdater> m_updaterController;
    bool m_isConfigured = false;
    Clock& m_clock;
    TaskHandle m_backgroundCheck;
};
