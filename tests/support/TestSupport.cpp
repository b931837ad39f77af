#include "TestSupport.h"

#include <algorithm>

#include <QDir>
#include <QThread>

ScratchDefaults::ScratchDefaults(QStringList preferredLanguages)
    : m_defaults(std::make_unique<UserDefaults>(m_folder.filePath(QStringLiteral("defaults.ini")))) {
    m_defaults->setPreferredLanguagesProvider([preferredLanguages] { return preferredLanguages; });
}

LogCapture::LogCapture() {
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

bool isShortOfProcessorTime() {
    return qEnvironmentVariableIntValue("GLIMMERBAY_BUSY_LOAD") > 0 || QThread::idealThreadCount() <= 2;
}

bool elementListWasCut(const QStringList& logLines) {
    return std::any_of(logLines.cbegin(), logLines.cend(), [](const QString& line) {
        return (line.startsWith(QStringLiteral("♿️ Element list: ")) &&
                line.contains(QStringLiteral("cut short"))) ||
               line.startsWith(QStringLiteral("♿️ Element list lost: "));
    });
}

} // namespace TestSupport
