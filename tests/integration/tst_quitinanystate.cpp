// Quitting the real binary in every state a user can be in: the panel open, sign-in waiting for the
// browser, a question streaming, a walkthrough waiting for a page, and a walkthrough waiting for the
// done / not-yet answer. Each is quit by SIGTERM and by the tray menu's Quit, and must end with
// status 0 and no sanitizer report.
#include "DesktopTools.h"
#include "DevBackend.h"
#include "LaunchedApplication.h"
#include "SignedInUser.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

const QString application = QStringLiteral(GLIMMERBAY_BINARY_DIR "/src/glimmerbay");

// A browser that takes the address and never comes back, as a user who leaves the tab does; it
// leaves a mark that it was asked.
QByteArray silentBrowser(const QString& mark) {
    return "#!/bin/sh\necho \"$1\" > '" + mark.toUtf8() + "'\n";
}

} // namespace

class QuitInAnyStateTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void quitEndsCleanly_data();
    void quitEndsCleanly();

private:
    DevBackend m_backend;
};

void QuitInAnyStateTest::initTestCase() {
    GLIMMERBAY_REQUIRE_DESKTOP();
    // A local backend on a free port, named to each launch through its environment.
    QVERIFY2(m_backend.start(), qPrintable(m_backend.lastError()));
    // On before the launches, so that the application's own controls can be found.
    QVERIFY(Desktop::setSessionAccessibility(true));
}

void QuitInAnyStateTest::cleanup() {
    QVERIFY(SignedInUser::forgetSession());
    QVERIFY(m_backend.reset());
}

void QuitInAnyStateTest::quitEndsCleanly_data() {
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("byMenu");
    for (const char* state : {"panel open", "sign-in waiting for the browser", "question streaming",
                              "walkthrough waiting for a page", "walkthrough asking done or not yet"}) {
        QTest::addRow("%s, SIGTERM", state) << QString::fromLatin1(state) << false;
        QTest::addRow("%s, tray menu", state) << QString::fromLatin1(state) << true;
    }
}

void QuitInAnyStateTest::quitEndsCleanly() {
    QFETCH(QString, state);
    QFETCH(bool, byMenu);
    QTemporaryDir folders;
    const QString browserMark = folders.filePath(QStringLiteral("browser-asked"));
    QVERIFY(LaunchedApplication::installBrowser(folders, silentBrowser(browserMark)));
    const bool signedIn = state != QLatin1String("sign-in waiting for the browser");
    if (signedIn) {
        QVERIFY(SignedInUser::writeOnboardedSettings(folders));
        QVERIFY(SignedInUser::storeSession(m_backend));
    }
    const auto chat = [&](const QJsonObject& reply) {
        QVERIFY(m_backend.queueReply(QStringLiteral("chat"), reply));
    };
    if (state == QLatin1String("question streaming"))
        chat({{QStringLiteral("text"), QStringLiteral("One two three four five six seven eight nine ten")},
              {QStringLiteral("chunkDelayMs"), 1500}});
    if (state.startsWith(QLatin1String("walkthrough")))
        chat({{QStringLiteral("text"), QStringLiteral("[WAIT]")}});
    if (state == QLatin1String("walkthrough asking done or not yet"))
        chat({{QStringLiteral("text"), QStringLiteral("All set.")}});

    LaunchedApplication launched(application, folders, m_backend.baseURL());
    QVERIFY(launched.start());
    std::optional<QRect> icon;
    QVERIFY2(QTest::qWaitFor([&] { return (icon = launched.trayIcon()).has_value(); }, 15000),
             qPrintable(launched.output()));

    if (state == QLatin1String("panel open")) {
        const qsizetype before = launched.shownWindows().size();
        QVERIFY(Desktop::clickAt(icon->center()));
        QTRY_VERIFY_WITH_TIMEOUT(launched.shownWindows().size() > before, 10000);
    } else if (state == QLatin1String("sign-in waiting for the browser")) {
        std::optional<QRect> google;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         return (google = launched.accessibleElement(QStringLiteral("push button"),
                                                                     QStringLiteral("Continue with Google")))
                             .has_value();
                     },
                     15000),
                 qPrintable(launched.output()));
        QTest::qWait(500);
        QVERIFY(Desktop::clickAt(google->center()));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(browserMark), 10000);
    } else {
        QVERIFY(launched.ask(*icon, QStringLiteral("Where is the Save button?")));
        if (state == QLatin1String("question streaming"))
            QTRY_VERIFY_WITH_TIMEOUT(m_backend.requests(QStringLiteral("chat")).size() == 1, 10000);
        else if (state == QLatin1String("walkthrough waiting for a page"))
            QVERIFY2(launched.waitForOutput(QStringLiteral("⏳ Guided task: waiting for loading")),
                     qPrintable(launched.output()));
        else
            QVERIFY2(launched.waitForOutput(QStringLiteral("✅ Guided task: waiting for the user to confirm")),
                     qPrintable(launched.output()));
        QTest::qWait(300);
    }

    if (byMenu)
        QVERIFY(Desktop::chooseFromTrayMenu(*icon, {QStringLiteral("Up"), QStringLiteral("Return")}));
    else
        QCOMPARE(::kill(static_cast<pid_t>(launched.processIdentifier()), SIGTERM), 0);
    QVERIFY2(launched.process().waitForFinished(20000), qPrintable(launched.output()));
    const QString output = launched.output();
    QCOMPARE(launched.process().exitStatus(), QProcess::NormalExit);
    QVERIFY2(launched.process().exitCode() == 0, qPrintable(output));
    QVERIFY2(!output.contains(QStringLiteral("Sanitizer")) &&
                 !output.contains(QStringLiteral("runtime error:")),
             qPrintable(output));
}

QTEST_MAIN(QuitInAnyStateTest)
#include "tst_quitinanystate.moc"
