#pragma once

#include "platform/UpdateUserDriver.h"

#include <QObject>
#include <QPointer>

#include <functional>

class QMessageBox;
class QUrl;
class UserDefaults;

// The small dialog that tells the user what an update check found, in the interface language and
// the application's dark appearance, and opens the new version's download page when asked.
class SoftwareUpdateAlert final : public QObject, public UpdateUserDriver {
    Q_OBJECT

public:
    using OpenURL = std::function<bool(const QUrl&)>;

    SoftwareUpdateAlert(UserDefaults& defaults, OpenURL openURL, QObject* parent = nullptr);
    ~SoftwareUpdateAlert() override;

    void showUpdateFound(const AppcastItem& item, const QString& currentVersion,
                         std::function<void()> done) override;
    void showUpToDate(const QString& currentVersion, std::function<void()> done) override;
    void showUpdaterError(const Error& error, std::function<void()> done) override;

private:
    QMessageBox* makeDialog(const QString& text, const QString& informativeText);
    QString localized(const QString& korean, const QString& english) const;
    // What went wrong, in the interface language.
    QString errorDetail(const Error& error) const;

    UserDefaults& m_defaults;
    OpenURL m_openURL;
    QPointer<QMessageBox> m_dialog;
};
