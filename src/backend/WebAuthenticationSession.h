#pragma once

#include "shared/Clock.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <memory>

class BrowserOpener;

// Sign-in in the user's browser: opens the sign-in address there and waits for the browser to hand
// back the first address of the application's URL scheme (it arrives through deliverCallback()).
// A browser tab that is simply closed never calls back, so a waiting start ends as cancelled when a
// new one begins once the user has had time to go to the browser and back, or after waitLimit.
// When no browser could be opened it says so, whenever the browser's opener reports it, and keeps
// waiting: the user may open the address by hand.
class WebAuthenticationSession : public QObject {
    Q_OBJECT

public:
    static constexpr Clock::Duration waitLimit = std::chrono::minutes(10);
    // A second press sooner than this is a double press, not a return from the browser.
    static constexpr Clock::Duration replaceAfter = std::chrono::seconds(3);

    struct Outcome {
        enum class Kind { callback, cancelled };
        Kind kind = Kind::cancelled;
        QUrl callbackURL;
    };

    WebAuthenticationSession(BrowserOpener& browser, Clock& clock, QObject* parent = nullptr);
    ~WebAuthenticationSession() override;

    QCoro::Task<Outcome> start(QUrl url, QString callbackScheme);
    // True when a start was waiting for an address of this scheme; it then completes with it.
    bool deliverCallback(const QUrl& url);
    bool isWaiting() const { return m_waiter != nullptr; }
    // Waiting long enough that a new start replaces the waiting one.
    bool canBeReplaced() const;

Q_SIGNALS:
    // No browser took the sign-in address; the start still waits for the hand-back.
    void browserUnavailable(const QUrl& url);

private:
    struct Waiter;
    void openBrowser(const QUrl& url, const std::shared_ptr<Waiter>& waiter);
    void finish(Outcome outcome);

    BrowserOpener& m_browser;
    Clock& m_clock;
    std::shared_ptr<Waiter> m_waiter;
};
