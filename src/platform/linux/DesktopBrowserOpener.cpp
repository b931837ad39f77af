/*
 * Opens a URL by running xdg-open under a small shell and turns the shell's exit status into the
 * failure callback. Each call has its own QProcess, owned by m_openers, which deletes itself when
 * it ends or cannot start.
 */
#include "platform/linux/DesktopBrowserOpener.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

namespace {

// xdg-open runs beside a shell that waits for its status, so that ending the shell (when we quit)
// leaves xdg-open and the browser it may hold in the foreground running.
const char* const openAndReport = R"(opener=$1; url=$2
"$opener" "$url" </dev/null >/dev/null 2>&1 &
wait $!
)";

} // namespace

DesktopBrowserOpener::~DesktopBrowserOpener() {
    for (QProcess* process : m_openers.findChildren<QProcess*>()) {
        // Disconnected first, so that killing the shell is not reported as a failure to open.
        process->disconnect();
        process->kill();
        process->waitForFinished(1000);
    }
}

void DesktopBrowserOpener::openURL(const QUrl& url, QObject* context, std::function<void()> onFailure) {
    const QPointer<QObject> guard(context);
    // The guard is null both for no context and for a destroyed one; hasContext tells them apart,
    // so the callback is dropped only in the second case.
    const auto fail = [guard, hasContext = context != nullptr, onFailure] {
        if (onFailure && (!hasContext || guard))
            onFailure();
    };
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) {
        // The zero timer delivers the failure after openURL has returned.
        if (!QDesktopServices::openUrl(url))
            QTimer::singleShot(0, &m_openers, fail);
        return;
    }
    auto* process = new QProcess(&m_openers);
    process->setProgram(QStringLiteral("/bin/sh"));
    // After the script, "sh" becomes $0, the opener $1 and the URL $2, so the shell never parses
    // the URL as script text.
    process->setArguments({QStringLiteral("-c"), QString::fromLatin1(openAndReport), QStringLiteral("sh"),
                           opener, url.toString(QUrl::FullyEncoded)});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    QObject::connect(process, &QProcess::finished, process,
                     [process, fail](int exitCode, QProcess::ExitStatus status) {
                         if (status != QProcess::NormalExit || exitCode != 0)
                             fail();
                         process->deleteLater();
                     });
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, fail](QProcess::ProcessError error) {
                         // Other errors, such as a crash, are left to finished, which would
                         // otherwise report them a second time; a process that failed to start
                         // never emits it.
                         if (error != QProcess::FailedToStart)
                             return;
                         fail();
                         process->deleteLater();
                     });
    process->start();
}
