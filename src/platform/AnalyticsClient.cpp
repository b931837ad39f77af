/*
 * Queues usage events in memory and posts them as one JSON batch. An event waits in the queue
 * until the batch limit is reached, the repeating timer fires or flush() is called. One predicate,
 * isSending(), gates queueing, posting and the timer, so without a key and an accepted endpoint an
 * event is signalled to observers but not stored.
 */
#include "platform/AnalyticsClient.h"

#include "shared/NetworkPolicy.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>
#include <QUuid>

AnalyticsClient& AnalyticsClient::shared() {
    // Parented to the application object, which deletes it, so the first call belongs after that
    // object exists.
    static auto* instance = new AnalyticsClient(QCoreApplication::instance());
    return *instance;
}

AnalyticsClient::AnalyticsClient(QObject* parent)
    : QObject(parent)
    , m_network(new QNetworkAccessManager(this))
    , m_flushTimer(new QTimer(this)) {
    // A redirect from https down to http is refused, so events don't leave an encrypted connection
    // on the way.
    m_network->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    m_flushTimer->setInterval(10000);
    connect(m_flushTimer, &QTimer::timeout, this, &AnalyticsClient::flush);
}

AnalyticsClient::~AnalyticsClient() {
    flush();
}

// May be called again: events still queued stay there and go out with the new key and endpoint at
// the next flush that may send.
void AnalyticsClient::configure(const QString& projectKey, const QUrl& endpoint) {
    m_projectKey = projectKey;
    m_endpoint = endpoint;
    if (isSending())
        m_flushTimer->start();
    else
        m_flushTimer->stop();
}

bool AnalyticsClient::isSending() const {
    return !m_projectKey.isEmpty() && isSecureOrLoopback(m_endpoint);
}

void AnalyticsClient::capture(const QString& name) {
    capture(name, {});
}

void AnalyticsClient::capture(const QString& name, const QVariantMap& properties) {
    Q_EMIT eventRecorded(name, properties);
    if (!isSending())
        return;
    // The time is taken here, not in flush(), because an event can wait a whole timer interval
    // before it is posted.
    m_queue.append({name, properties, QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)});
    if (m_queue.size() >= m_maximumBatch)
        flush();
}

void AnalyticsClient::flush() {
    if (m_queue.isEmpty() || !isSending())
        return;
    QJsonArray batch;
    const QString distinctId = distinctIdentifier();
    for (const Event& event : std::as_const(m_queue)) {
        QJsonObject properties = QJsonObject::fromVariantMap(event.properties);
        // Inserted after the event's own properties, so it replaces a property of the same name.
        properties.insert(QStringLiteral("distinct_id"), distinctId);
        batch.append(QJsonObject{{QStringLiteral("event"), event.name},
                                 {QStringLiteral("properties"), properties},
                                 {QStringLiteral("timestamp"), event.timestamp}});
    }
    // Emptied before the answer is known; a failed post is not retried, and no event is sent
    // twice.
    m_queue.clear();
    const QJsonObject body{{QStringLiteral("api_key"), m_projectKey}, {QStringLiteral("batch"), batch}};

    QNetworkRequest request(m_endpoint);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setTransferTimeout(15000);
    QNetworkReply* reply = m_network->post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    // Delivery problems are the client's own business; the events are dropped.
    connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
}

void AnalyticsClient::setBatchLimits(int maximumEvents, int intervalMilliseconds) {
    // Zero or a negative limit becomes 1, which posts each event as it is captured.
    m_maximumBatch = std::max(1, maximumEvents);
    m_flushTimer->setInterval(intervalMilliseconds);
}

void AnalyticsClient::setDistinctIdentifier(const QString& identifier) {
    m_distinctIdentifier = identifier;
}

// Looks in memory first, then in the stored file, and creates a new identifier when both are
// empty. One set through setDistinctIdentifier() fills the memory copy, so the file is neither
// read nor written.
QString AnalyticsClient::distinctIdentifier() {
    if (!m_distinctIdentifier.isEmpty())
        return m_distinctIdentifier;
    // An anonymous identifier of this installation, kept apart from the user's settings.
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/glimmerbay");
    QDir().mkpath(folder);
    QSettings store(folder + QStringLiteral("/analytics.ini"), QSettings::IniFormat);
    QString identifier = store.value(QStringLiteral("distinctIdentifier")).toString();
    if (identifier.isEmpty()) {
        identifier = QUuid::createUuid().toString(QUuid::WithoutBraces);
        store.setValue(QStringLiteral("distinctIdentifier"), identifier);
    }
    m_distinctIdentifier = identifier;
    return identifier;
}
