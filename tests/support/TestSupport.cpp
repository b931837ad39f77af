/*
 * Gives tests scratch settings, captured log lines and facts about the machine they run on. The
 * load checks read Linux's /proc files and count an unreadable one as no load, so that
 * isShortOfProcessorTime() then rests on its other conditions.
 */
#include "TestSupport.h"

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

ScratchDefaults::ScratchDefaults(QStringList preferredLanguages)
    : m_defaults(std::make_unique<UserDefaults>(m_folder.filePath(QStringLiteral("defaults.ini")))) {
    m_defaults->setPreferredLanguagesProvider([preferredLanguages] { return preferredLanguages; });
}

LogCapture::LogCapture() {
    // The sink holds this object's address, so the destructor has to replace it. There is one
    // sink, so a second capture takes over the lines from the first.
    Log::setSinkForTesting([this](const QString& line) { m_lines.append(line); });
}

LogCapture::~LogCapture() {
    Log::setSinkForTesting({});
}

namespace TestSupport {

bool isInsideHeadlessDesktop() {
    return qEnvironmentVariableIsSet("GLIMMERBAY_HEADLESS_DESKTOP") && qEnvironmentVariableIsSet("DISPLAY");
}

QString artifactsFolder() {
    QString folder = qEnvironmentVariable("GLIMMERBAY_TEST_ARTIFACTS");
    if (folder.isEmpty())
        folder = QStringLiteral(GLIMMERBAY_TEST_ARTIFACTS_DEFAULT);
    QDir().mkpath(folder);
    return folder;
}

namespace {
// The share of the last ten seconds in which some runnable task waited for a processor, in percent.
double recentProcessorPressure() {
    QFile pressure(QStringLiteral("/proc/pressure/cpu"));
    if (!pressure.open(QIODevice::ReadOnly))
        return 0;
    const QRegularExpression some(QStringLiteral("^some avg10=([0-9.]+)"),
                                  QRegularExpression::MultilineOption);
    // A line "some avg10=23.45 avg60=…" gives 23.45; without a match the captured text is empty
    // and converts to 0.
    return some.match(QString::fromLatin1(pressure.readAll())).captured(1).toDouble();
}

// The machine's processor times so far (user, nice, system, idle, iowait, irq, softirq, steal).
QList<qint64> processorTimes() {
    QFile stat(QStringLiteral("/proc/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QList<QByteArray> fields = stat.readLine().simplified().split(' ');
    QList<qint64> times;
    // Field 0 is the "cpu" label. Reading stops after eight values because the guest times that
    // follow are already counted in user and nice.
    for (qsizetype index = 1; index < fields.size() && times.size() < 8; ++index)
        times.append(fields.at(index).toLongLong());
    return times;
}

// The share of a second that the virtual machine's host gave to others, in percent.
double processorTimeStolenNow() {
    const QList<qint64> before = processorTimes();
    // The counters run from boot, so only the difference between two readings shows the present
    // share. This blocks the calling thread for a second.
    QThread::msleep(1000);
    const QList<qint64> after = processorTimes();
    if (before.size() < 8 || after.size() < 8)
        return 0;
    qint64 total = 0;
    for (qsizetype index = 0; index < 8; ++index)
        total += after.at(index) - before.at(index);
    // Index 7 is steal: 40 stolen ticks out of 400 give 10 percent. The total is checked first to
    // avoid dividing by zero.
    return total > 0 ? 100.0 * double(after.at(7) - before.at(7)) / double(total) : 0;
}
} // namespace

bool isShortOfProcessorTime() {
    // The checks run from cheapest to dearest, and the one-second measurement is reached only when
    // the others are false.
    return qEnvironmentVariableIntValue("GLIMMERBAY_BUSY_LOAD") > 0 || QThread::idealThreadCount() <= 2 ||
           recentProcessorPressure() >= 20 || processorTimeStolenNow() >= 10;
}

bool elementListWasCut(const QStringList& logLines) {
    // "Element list: " lines are also written for complete lists, so those need the "cut short"
    // text as well; a "lost" line counts by itself.
    return std::any_of(logLines.cbegin(), logLines.cend(), [](const QString& line) {
        return (line.startsWith(QStringLiteral("♿️ Element list: ")) &&
                line.contains(QStringLiteral("cut short"))) ||
               line.startsWith(QStringLiteral("♿️ Element list lost: "));
    });
}

} // namespace TestSupport
