#include "platform/linux/DesktopBrowserOpener.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>

namespace {

// xdg-open reports a missing browser by its status, but may also run a browser in the foreground
// until it is closed. Waited for a short while: the status if it ends, otherwise it is left running
// on its own (the shell that started it ends) and counts as opened.
const char* const openAndReport = R"(opener=$1; url=$2
"$opener" "$url" </dev/null >/dev/null 2>&1 &
child=$!
i=0
while [ $i -lt 20 ]; do
    if ! kill -0 "$child" 2>/dev/null; then wait "$child"; exit $?; fi
    sleep 0.1
    i=$((i + 1))
done
exit 0
)";

} // namespace

bool DesktopBrowserOpener::openURL(const QUrl& url) {
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty())
        return QDesktopServices::openUrl(url);
    QProcess process;
    process.setProgram(QStringLiteral("/bin/sh"));
    process.setArguments({QStringLiteral("-c"), QString::fromLatin1(openAndReport), QStringLiteral("sh"),
                          opener, url.toString(QUrl::FullyEncoded)});
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}
