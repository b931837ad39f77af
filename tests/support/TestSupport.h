#pragma once

#include "shared/Log.h"
#include "shared/UserDefaults.h"

#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// A settings store in a scratch folder, with fixed preferred languages.
class ScratchDefaults {
public:
    explicit ScratchDefaults(QStringList preferredLanguages = {QStringLiteral("en-US")});
    UserDefaults& defaults() { return *m_defaults; }
    UserDefaults* operator->() { return m_defaults.get(); }

private:
    QTemporaryDir m_folder;
    std::unique_ptr<UserDefaults> m_defaults;
};

// Collects the log lines written while it lives.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    const QStringList& lines() const { return m_lines; }
    bool contains(const QString& line) const { return m_lines.contains(line); }
    void clear() { m_lines.clear(); }

private:
    QStringList m_lines;
};

namespace TestSupport {
// True inside scripts/with-desktop; desktop tests skip with a clear message otherwise.
bool isInsideHeadlessDesktop();
// Folder for screenshots and other files for people to look at; created on demand.
QString artifactsFolder();
// Whether the tests run on a machine loaded on purpose (scripts/test --busy), on one of two processors
// or fewer, which the desktop, the sanitizer-built application and the fixture share, on one whose
// runnable tasks waited for a processor a fifth of the last ten seconds, or on a virtual machine whose
// host takes a tenth of its processor time now: only there may an element list of an application that
// answers quickly be cut by its budget (and then it must say so).
bool isShortOfProcessorTime();
// Whether the log says an element list was cut short or lost.
bool elementListWasCut(const QStringList& logLines);
// How much of the read's budget the application itself may spend answering: GTK 4 and LibreOffice build
// their accessible objects on the first request and can spend most of the budget doing so (120-600 ms of
// their own processor time for a GTK 4 window), so their cold lists may be cut on any machine.
enum class ReadCost { Quick, Costly };
} // namespace TestSupport

#define GLIMMERBAY_REQUIRE_DESKTOP()                                                                         \
    do {                                                                                                     \
        if (!TestSupport::isInsideHeadlessDesktop())                                                         \
            QSKIP("needs the headless desktop: run it through scripts/with-desktop (scripts/test does)");    \
    } while (false)

// A question or step whose element list was cut or lost cannot point at what the list missed, and the
// test is skipped: an application quick to answer may be cut only on a machine short of processor time.
// Either way the log must say so, which elementListWasCut checks.
#define GLIMMERBAY_SKIP_IF_THE_LIST_WAS_CUT(logLines, readCost)                                              \
    do {                                                                                                     \
        if (TestSupport::elementListWasCut(logLines)) {                                                      \
            QVERIFY2((readCost) == TestSupport::ReadCost::Costly || TestSupport::isShortOfProcessorTime(),   \
                     qPrintable((logLines).join(u'\n')));                                                    \
            QSKIP("The element list was cut by its budget, and said so");                                    \
        }                                                                                                    \
    } while (false)
