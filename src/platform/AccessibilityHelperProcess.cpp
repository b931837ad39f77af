#include "platform/AccessibilityHelperProcess.h"

#include "platform/qt/QtDesktopGeometry.h"
#include "shared/BuildConfig.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QList>
#include <QTimer>

#include <coroutine>

struct AccessibilityHelperProcess::Pending {
    // The request line, kept for one retry on a fresh helper.
    QByteArray message;
    bool isRetried = false;
    std::optional<QJsonValue> result;
    bool done = false;
    std::coroutine_handle<> waiter;
    Clock::TimerId budgetTimer = 0;

    // Resumes the waiting request from the event loop, never from inside the caller of finish().
    void complete(std::optional<QJsonValue> value) {
        if (done)
            return;
        done = true;
        result = std::move(value);
        if (waiter) {
            const auto handle = waiter;
            QTimer::singleShot(0, QCoreApplication::instance(), [handle] { handle.resume(); });
        }
    }
};

namespace {

// Refers to the request's own Pending, which outlives the wait. (A temporary awaiter that owns a
// shared pointer is destroyed twice by GCC 12's coroutine code.)
struct PendingAwaiter {
    AccessibilityHelperProcess::Pending* pending;
    bool await_ready() const noexcept { return pending->done; }
    void await_suspend(std::coroutine_handle<> handle) { pending->waiter = handle; }
    std::optional<QJsonValue> await_resume() const { return pending->result; }
};

} // namespace

QString AccessibilityHelperProcess::defaultProgramPath() {
    const QDir folder(QCoreApplication::applicationDirPath());
    const QString beside = folder.filePath(QStringLiteral("glimmerbay-a11y"));
    // Installed, it lives with the other internal programs (libexec), not beside the executable.
    const QString installed =
        QDir::cleanPath(folder.filePath(QString::fromUtf8(BuildConfig::installedAccessibilityHelperPath)));
    if (!QFileInfo::exists(beside) && QFileInfo::exists(installed))
        return installed;
    return beside;
}

AccessibilityHelperProcess::AccessibilityHelperProcess(Clock& clock, QString program, QStringList arguments,
                                                       QObject* parent)
    : QObject(parent)
    , m_clock(clock)
    , m_program(std::move(program))
    , m_arguments(std::move(arguments)) {}

AccessibilityHelperProcess::~AccessibilityHelperProcess() {
    const auto pending = m_pending;
    for (auto it = pending.cbegin(); it != pending.cend(); ++it)
        finish(it.key(), std::nullopt);
    if (QProcess* process = m_process.data()) {
        process->disconnect(this);
        // The helper ends when its input closes; one that does not is stopped.
        process->closeWriteChannel();
        if (!process->waitForFinished(500)) {
            process->kill();
            process->waitForFinished(1000);
        }
        delete process;
    }
}

void AccessibilityHelperProcess::start() {
    if (isRunning())
        return;
    auto* process = new QProcess(this);
    process->setProgram(m_program);
    process->setArguments(m_arguments);
    process->setReadChannel(QProcess::StandardOutput);
    // The helper's diagnostics go where ours go.
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connect(process, &QProcess::readyReadStandardOutput, this, &AccessibilityHelperProcess::readAnswers);
    connect(process, &QProcess::finished, this, [this, process] { processGone(process); });
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart || error == QProcess::Crashed)
            processGone(process);
    });
    m_process = process;
    ++m_generation;
    ++m_startCount;
    m_hasAnswered = false;
    m_buffer.clear();
    process->start(QIODevice::ReadWrite);
}

bool AccessibilityHelperProcess::isRunning() const {
    return m_process && m_process->state() != QProcess::NotRunning;
}

QCoro::Task<std::optional<QJsonValue>> AccessibilityHelperProcess::request(QString operation,
                                                                           QJsonObject arguments,
                                                                           Clock::Duration budget,
                                                                           CancellationToken token) {
    if (token.isCancelled())
        co_return std::nullopt;
    start();
    if (!m_process)
        co_return std::nullopt;

    const quint64 id = ++m_nextId;
    auto pending = std::make_shared<Pending>();
    m_pending.insert(id, pending);

    const RootPointMapping mapping = QtDesktopGeometry::rootPointMapping();
    QJsonObject message{
        {AccessibilityHelperWire::idKey, static_cast<qint64>(id)},
        {AccessibilityHelperWire::operationKey, operation},
        {AccessibilityHelperWire::argumentsKey, arguments},
        {AccessibilityHelperWire::originKey, QJsonArray{mapping.origin().x(), mapping.origin().y()}},
        {AccessibilityHelperWire::screensKey, mapping.screensToJson()}};
    pending->message = QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n';
    pending->budgetTimer = m_clock.schedule(budget, this, [this, id] { finish(id, std::nullopt); });
    send(id, *pending);
    const QPointer<AccessibilityHelperProcess> self(this);
    const auto cancelCallback = token.onCancel([self, id] {
        if (self)
            self->finish(id, std::nullopt);
    });

    PendingAwaiter awaiter{pending.get()};
    std::optional<QJsonValue> result = co_await awaiter;
    if (!token.isCancelled())
        token.removeCallback(cancelCallback);
    co_return result;
}

void AccessibilityHelperProcess::send(quint64 id, const Pending& pending) {
    m_unanswered.insert(id);
    m_process->write(pending.message);
    // Sent now rather than at the next turn of the event loop: the caller may have other work to do (a
    // capture) before it returns there, and the helper can read meanwhile.
    if (m_process->state() == QProcess::Running)
        m_process->waitForBytesWritten(0);
    const quint64 generation = m_generation;
    m_clock.schedule(unresponsiveLimit, this, [this, id, generation] { stopUnresponsive(id, generation); });
}

void AccessibilityHelperProcess::readAnswers() {
    if (!m_process)
        return;
    m_buffer += m_process->readAllStandardOutput();
    qsizetype end;
    while ((end = m_buffer.indexOf('\n')) >= 0) {
        const QByteArray line = m_buffer.left(end);
        m_buffer.remove(0, end + 1);
        handleAnswer(line);
    }
}

void AccessibilityHelperProcess::handleAnswer(const QByteArray& line) {
    const QJsonObject answer = QJsonDocument::fromJson(line).object();
    const QJsonValue idValue = answer.value(AccessibilityHelperWire::idKey);
    if (!idValue.isDouble())
        return;
    const auto id = static_cast<quint64>(idValue.toInteger());
    m_unanswered.remove(id);
    m_hasAnswered = true;
    if (answer.contains(AccessibilityHelperWire::errorKey) ||
        !answer.contains(AccessibilityHelperWire::resultKey))
        finish(id, std::nullopt);
    else
        finish(id, answer.value(AccessibilityHelperWire::resultKey));
}

void AccessibilityHelperProcess::finish(quint64 id, std::optional<QJsonValue> result) {
    const std::shared_ptr<Pending> pending = m_pending.take(id);
    if (!pending)
        return;
    m_clock.cancel(pending->budgetTimer);
    pending->complete(std::move(result));
}

void AccessibilityHelperProcess::processGone(QProcess* process) {
    if (process != m_process)
        return;
    const bool hadAnswered = m_hasAnswered;
    m_process = nullptr;
    process->disconnect(this);
    process->deleteLater();
    m_unanswered.clear();
    m_buffer.clear();

    // What the helper took down with it goes once more to a fresh helper, within its own budget.
    // Marked before the start, which may fail at once and come back here.
    QList<quint64> retries;
    const auto pending = m_pending;
    for (auto it = pending.cbegin(); it != pending.cend(); ++it) {
        if (it.value()->isRetried) {
            finish(it.key(), std::nullopt);
        } else {
            it.value()->isRetried = true;
            retries.append(it.key());
        }
    }
    // A helper that had been working is replaced at once, so that the next request does not pay for
    // its start; one that never answered waits for the next request.
    if (!retries.isEmpty() || hadAnswered)
        start();
    for (const quint64 id : std::as_const(retries)) {
        const std::shared_ptr<Pending> request = m_pending.value(id);
        if (!request)
            continue;
        if (m_process)
            send(id, *request);
        else
            finish(id, std::nullopt);
    }
}

void AccessibilityHelperProcess::stopUnresponsive(quint64 id, quint64 generation) {
    if (generation != m_generation || !m_unanswered.contains(id) || !m_process)
        return;
    // The request that hung the helper is not tried again.
    finish(id, std::nullopt);
    QProcess* process = m_process;
    process->kill();
    processGone(process);
}
