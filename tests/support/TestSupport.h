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
// Whether the tests run on a machine loaded on purpose (scripts/test --busy), or on one of two
// processors or fewer, which the desktop, the sanitizer-built application and the fixture share: only
// there may an element list on the user's path be cut by its budget (and then it must say so).
bool isShortOfProcessorTime();
// Whether the log says an element list was cut short or lost.
bool elementListWasCut(const QStringList& logLines);
} // namespace TestSupport

#define GLIMMERBAY_REQUIRE_DESKTOP()                                                                         \
    do {                                                                                                     \
        if (!TestSupport::isInsideHeadlessDesktop())                                                         \
            QSKIP("needs the headless desktop: run it through scripts/with-desktop (scripts/test does)");    \
    } while (false)

// A question or step whose element list was cut or lost cannot point at what the list missed: that may
// happen only on a machine short of processor time, where the test is skipped; the log must say so.
#define GLIMMERBAY_SKIP_IF_THE_LIST_WAS_CUT(logLines)                                                        \
    do {                                                                                                     \
        if (TestSupport::elementListWasCut(logLines)) {                                                      \
            QVERIFY2(TestSupport::isShortOfProcessorTime(), qPrintable((logLines).join(u'\n')));             \
            QSKIP("The element list was cut on a machine short of processor time, and said so");             \
        }                                                                                                    \
    } while (false)
