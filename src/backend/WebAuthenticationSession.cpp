#include "backend/WebAuthenticationSession.h"

#include "platform/BrowserOpener.h"

#include <QCoreApplication>
#include <QTimer>

#include <coroutine>
#include <optional>

struct WebAuthenticationSession::Waiter {
    QString callbackScheme;
    Clock::Duration startedAt{};
    Clock::TimerId timer = 0;
    std::optional<Outcome> outcome;
    std::coroutine_handle<> handle;
};

namespace {

template <typename Waiter> class OutcomeAwaiter {
public:
    explicit OutcomeAwaiter(std::shared_ptr<Waiter> waiter)
        : m_waiter(std::move(waiter)) {}
    bool await_ready() const noexcept { return m_waiter->outcome.has_value(); }
    void await_suspend(std::coroutine_handle<> handle) noexcept { m_waiter->handle = handle; }
    void await_resume() const noexcept {}

private:
    std::shared_ptr<Waiter> m_waiter;
};

} // namespace

WebAuthenticationSession::WebAuthenticationSession(BrowserOpener& browser, Clock& clock, QObject* parent)
    : QObject(parent)
    , m_browser(browser)
    , m_clock(clock) {}

WebAuthenticationSession::~WebAuthenticationSession() {
    if (m_waiter)
        finish({Outcome::Kind::cancelled, {}});
}

QCoro::Task<WebAuthenticationSession::Outcome> WebAuthenticationSession::start(QUrl url,
                                                                               QString callbackScheme) {
    if (m_waiter)
        finish({Outcome::Kind::cancelled, {}});

    // Waiting before the browser opens: the hand-back may come at any time after that.
    auto waiter = std::make_shared<Waiter>();
    waiter->callbackScheme = callbackScheme;
    waiter->startedAt = m_clock.now();
    waiter->timer = m_clock.schedule(waitLimit, this, [this, waiter] {
        if (m_waiter == waiter)
            finish({Outcome::Kind::cancelled, {}});
    });
    m_waiter = waiter;
    openBrowser(url, waiter);
    co_await OutcomeAwaiter<Waiter>(waiter);
    // Touches nothing of this object: it may be gone by now.
    co_return *waiter->outcome;
}

void WebAuthenticationSession::openBrowser(const QUrl& url, const std::shared_ptr<Waiter>& waiter) {
    // The opener may fail long after it started: the message is for this start only.
    m_browser.openURL(url, this, [this, url, weak = std::weak_ptr<Waiter>(waiter)] {
        if (const std::shared_ptr<Waiter> held = weak.lock(); held && m_waiter == held)
            Q_EMIT browserUnavailable(url);
    });
}

bool WebAuthenticationSession::canBeReplaced() const {
    return m_waiter && m_clock.now() - m_waiter->startedAt >= replaceAfter;
}

bool WebAuthenticationSession::deliverCallback(const QUrl& url) {
    if (!m_waiter || url.scheme().compare(m_waiter->callbackScheme, Qt::CaseInsensitive) != 0)
        return false;
    finish({Outcome::Kind::callback, url});
    return true;
}

void WebAuthenticationSession::finish(Outcome outcome) {
    const std::shared_ptr<Waiter> waiter = std::move(m_waiter);
    m_waiter.reset();
    m_clock.cancel(waiter->timer);
    waiter->outcome = std::move(outcome);
    // The waiting sign-in continues on the next turn of the event loop, not inside the caller.
    if (waiter->handle)
        QTimer::singleShot(0, QCoreApplication::instance(), [waiter] { waiter->handle.resume(); });
}
