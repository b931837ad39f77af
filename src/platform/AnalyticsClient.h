#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <memory>

class QNetworkAccessManager;
class QTimer;

// Records named usage events (string and integer properties), batches them and posts them in the
// background to the configured ingestion endpoint. Never blocks or fails the caller; sends nothing
// until configured with a key and an https (or loopback) endpoint.
class AnalyticsClient : public QObject {
    Q_OBJECT

public:
    struct Event {
        QString name;
        QVariantMap properties;
        QString timestamp;
    };

    // The process-wide client of the application.
    static AnalyticsClient& shared();

    explicit AnalyticsClient(QObject* parent = nullptr);
    ~AnalyticsClient() override;

    void configure(const QString& projectKey, const QUrl& endpoint);
    bool isSending() const;

    void capture(const QString& name);
    void capture(const QString& name, const QVariantMap& properties);

    // Sends what is queued now (also done every few seconds and when the client goes away).
    void flush();

    // Tuning for tests.
    void setBatchLimits(int maximumEvents, int intervalMilliseconds);
    void setDistinctIdentifier(const QString& identifier);

Q_SIGNALS:
    // Every recorded event, sent or not; tests and diagnostics observe it.
    void eventRecorded(const QString& name, const QVariantMap& properties);

private:
    QString distinctIdentifier();

    QString m_projectKey;
    QUrl m_endpoint;
    QString m_distinctIdentifier;
    QList<Event> m_queue;
    int m_maximumBatch = 20;
    QNetworkAccessManager* m_network = nullptr;
    QTimer* m_flushTimer = nullptr;
};
