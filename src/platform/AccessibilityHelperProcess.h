#pragma once

#include "platform/AccessibilityHelperClient.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QSet>
#include <QStringList>

#include <memory>

// Runs the accessibility helper as a child process and talks to it over its standard input and
// output. The helper is started on first use (or by start()); one that dies after it had answered is
// replaced at once, and the requests it took down with it go to the new one, once, within their
// budgets. A helper that leaves a request unanswered for too long is stopped, and that request
// answers nothing.
class AccessibilityHelperProcess : public QObject, public AccessibilityHelperClient {
    Q_OBJECT

public:
    static constexpr Clock::Duration unresponsiveLimit = seconds(5);
    // One request awaiting its answer.
    struct Pending;

    // glimmerbay-a11y beside the application's executable.
    static QString defaultProgramPath();

    AccessibilityHelperProcess(Clock& clock, QString program = defaultProgramPath(),
                               QStringList arguments = {}, QObject* parent = nullptr);
    ~AccessibilityHelperProcess() override;

    void start();
    bool isRunning() const;
    // How many times a helper was started, and the running one's process; for diagnostics and tests.
    int startCount() const { return m_startCount; }
    qint64 processIdentifier() const { return m_process ? m_process->processId() : 0; }

    QCoro::Task<std::optional<QJsonValue>> request(QString operation, QJsonObject arguments,
                                                   Clock::Duration budget, CancellationToken token) override;

private:
    void send(quint64 id, const Pending& pending);
    void readAnswers();
    void handleAnswer(const QByteArray& line);
    void finish(quint64 id, std::optional<QJsonValue> result);
    void processGone(QProcess* process);
    void stopUnresponsive(quint64 id, quint64 generation);

    Clock& m_clock;
    QString m_program;
    QStringList m_arguments;
    QPointer<QProcess> m_process;
    quint64 m_generation = 0;
    int m_startCount = 0;
    bool m_hasAnswered = false;
    quint64 m_nextId = 0;
    QByteArray m_buffer;
    QHash<quint64, std::shared_ptr<Pending>> m_pending;
    QSet<quint64> m_unanswered;
};
