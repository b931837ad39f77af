/*
 * Opens the update dialogs through SoftwareUpdateAlert and checks their words, buttons and
 * callbacks as a user would meet them. Each test stores a language in scratch defaults, builds an
 * alert with a link opener of its own, calls one show method and then finds the box among the
 * application's top-level widgets. The show methods must return while the box is open, because the
 * test reads and answers it afterwards. Every test waits until no box is visible before it ends or
 * opens the next one, as the search takes the first visible box it meets.
 */
#include "TestSupport.h"
#include "app/SettingsPalette.h"
#include "app/SoftwareUpdateAlert.h"
#include "platform/AppcastUpdater.h"
#include "shared/DefaultsKeys.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

namespace {

// Hidden boxes are passed over, because a closed box may exist until it is deleted. That lets the
// tests use this both to fetch the box and, negated inside QTRY_VERIFY, to wait until it has gone.
QMessageBox* openDialog() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            return box;
    }
    return nullptr;
}

// Sorted, so that a comparison does not depend on the order in which the box lists its buttons.
QStringList buttonTexts(QMessageBox* box) {
    QStringList texts;
    for (QAbstractButton* button : box->buttons())
        texts.append(button->text());
    texts.sort();
    return texts;
}

// Matches the whole label, so a click also checks that the answer is offered in the right
// language. QFAIL returns from this helper alone: the failure is recorded, but the calling test
// runs on to its own next check.
void click(QMessageBox* box, const QString& text) {
    for (QAbstractButton* button : box->buttons()) {
        if (button->text() == text) {
            button->click();
            return;
        }
    }
    QFAIL(qPrintable(QStringLiteral("no button \"%1\"").arg(text)));
}

// The versions 0.2.0 and 0.2 differ, so the expected "Glimmerbay 0.2 is available." would fail if
// the longer one were shown. The two addresses differ as well, which lets a test tell which one
// was opened.
const AppcastItem release{QStringLiteral("Glimmerbay 0.2"), QStringLiteral("0.2.0"), QStringLiteral("0.2"),
                          QUrl(QStringLiteral("https://glimmerbay.app/d/0.2.tar.gz")),
                          QUrl(QStringLiteral("https://glimmerbay.app/releases/0.2"))};

} // namespace

// Qt Test calls the slot with the _data suffix first and then the test of the same name once per
// row. Rows share nothing: each run makes its own defaults, alert and counters.
class SoftwareUpdateAlertTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void updateFoundOffersTheDownloadPage_data();
    void updateFoundOffersTheDownloadPage();
    void upToDateAndErrorAreAcknowledged_data();
    void upToDateAndErrorAreAcknowledged();
    void errorDetailsFollowTheInterfaceLanguage_data();
    void errorDetailsFollowTheInterfaceLanguage();
};

// Both answers appear in both languages, and opens is true just for the one that leads to the
// page. Qt Test reads plain literals in a QString column as UTF-8, so the Korean labels can stand
// here without QStringLiteral.
void SoftwareUpdateAlertTest::updateFoundOffersTheDownloadPage_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("informativeText");
    QTest::addColumn<bool>("opens");
    const QString english = QStringLiteral("Glimmerbay 0.2 is available.");
    const QString englishDetail = QStringLiteral("You have version 0.1.0. Open the download page?");
    const QString korean = QStringLiteral("Glimmerbay 0.2 버전을 받을 수 있어요.");
    const QString koreanDetail =
        QStringLiteral("지금 쓰고 있는 버전은 0.1.0이에요. 다운로드 페이지를 열까요?");
    QTest::newRow("english, open") << "english"
                                   << "Open Download Page" << english << englishDetail << true;
    QTest::newRow("english, later") << "english"
                                    << "Later" << english << englishDetail << false;
    QTest::newRow("korean, open") << "korean"
                                  << "다운로드 페이지 열기" << korean << koreanDetail << true;
    QTest::newRow("korean, later") << "korean"
                                   << "나중에" << korean << koreanDetail << false;
}

void SoftwareUpdateAlertTest::updateFoundOffersTheDownloadPage() {
    QFETCH(QString, language);
    QFETCH(QString, answer);
    QFETCH(QString, text);
    QFETCH(QString, informativeText);
    QFETCH(bool, opens);
    ScratchDefaults defaults;
    defaults->setString(DefaultsKeys::appLanguagePreference, language);
    QList<QUrl> opened;
    int answered = 0;
    // This lambda and the answer callback hold references to opened and answered, which are
    // declared above the alert and so outlive it.
    SoftwareUpdateAlert alert(defaults.defaults(), [&](const QUrl& url) {
        opened.append(url);
        return true;
    });

    alert.showUpdateFound(release, QStringLiteral("0.1.0"), [&] { ++answered; });
    QMessageBox* box = openDialog();
    QVERIFY(box);
    QCOMPARE(box->text(), text);
    QCOMPARE(box->informativeText(), informativeText);
    // Showing the box is not yet an answer: the callback may run only after a button is clicked.
    QCOMPARE(answered, 0);

    click(box, answer);
    QTRY_VERIFY(!openDialog());
    // A plain comparison, not a waiting one: the callback must have run, exactly once, by the time
    // the box is out of sight.
    QCOMPARE(answered, 1);
    // Comparing the whole list also catches a page opened twice.
    QCOMPARE(opened, opens ? QList<QUrl>{release.infoURL} : QList<QUrl>{});
}

// The error column picks which show method the test calls. Both error rows hand over the same
// English message, so the Korean one can pass only if that message is not shown as it came.
void SoftwareUpdateAlertTest::upToDateAndErrorAreAcknowledged_data() {
    QTest::addColumn<bool>("error");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("informativeText");
    QTest::addColumn<QString>("button");
    QTest::newRow("up to date, english") << false << "english"
                                         << "You're up to date."
                                         << "Glimmerbay 0.1.0 is the newest version available."
                                         << "OK";
    QTest::newRow("up to date, korean") << false << "korean"
                                        << "최신 버전을 쓰고 있어요."
                                        << "Glimmerbay 0.1.0이 가장 새로운 버전이에요."
                                        << "확인";
    QTest::newRow("error, english") << true << "english"
                                    << "Couldn't check for updates."
                                    << "The update feed address must use https."
                                    << "OK";
    QTest::newRow("error, korean") << true << "korean"
                                   << "업데이트를 확인하지 못했어요."
                                   << "업데이트 주소는 https를 써야 해요."
                                   << "확인";
}

void SoftwareUpdateAlertTest::errorDetailsFollowTheInterfaceLanguage_data() {
    QTest::addColumn<QString>("domain");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("korean");
    QTest::newRow("too large") << "AppcastUpdater" << AppcastUpdater::feedTooLargeErrorCode
                               << "The update feed is too large."
                               << "업데이트 정보가 너무 커요.";
    QTest::newRow("too slow") << "AppcastUpdater" << AppcastUpdater::checkTooSlowErrorCode
                              << "The update feed took too long to arrive."
                              << "업데이트 정보가 너무 늦게 와요.";
    // The code is itself the HTTP status here, and the number has to turn up in the text.
    QTest::newRow("HTTP status") << "AppcastUpdater" << 404 << "The update server answered with error 404."
                                 << "업데이트 서버가 404 오류로 답했어요.";
    QTest::newRow("not a feed") << "Appcast" << -3 << "The update feed couldn't be read."
                                << "업데이트 정보를 읽지 못했어요.";
}

void SoftwareUpdateAlertTest::errorDetailsFollowTheInterfaceLanguage() {
    QFETCH(QString, domain);
    QFETCH(int, code);
    QFETCH(QString, english);
    QFETCH(QString, korean);
    for (const QString& language : {QStringLiteral("english"), QStringLiteral("korean")}) {
        ScratchDefaults defaults;
        defaults->setString(DefaultsKeys::appLanguagePreference, language);
        SoftwareUpdateAlert alert(defaults.defaults(), [](const QUrl&) { return true; });
        // This raw transfer message is in no expected column, so the details have to come from the
        // domain and code instead.
        alert.showUpdaterError({domain, code, QStringLiteral("Error transferring - server replied: x")},
                               [] {});
        QMessageBox* box = openDialog();
        QVERIFY(box);
        QCOMPARE(box->informativeText(), language == QLatin1String("english") ? english : korean);
        // Closing without a click works because a message box with a single button treats it as
        // the escape button.
        box->close();
        // Without this wait the next round could find this box and compare it with the other
        // language's text.
        QTRY_VERIFY(!openDialog());
    }
}

void SoftwareUpdateAlertTest::upToDateAndErrorAreAcknowledged() {
    QFETCH(bool, error);
    QFETCH(QString, language);
    QFETCH(QString, text);
    QFETCH(QString, informativeText);
    QFETCH(QString, button);
    ScratchDefaults defaults;
    defaults->setString(DefaultsKeys::appLanguagePreference, language);
    int opened = 0;
    int answered = 0;
    // Counts the opening and still reports success, since opened is at least 1 after the
    // increment.
    SoftwareUpdateAlert alert(defaults.defaults(), [&](const QUrl&) { return ++opened > 0; });

    if (error)
        alert.showUpdaterError(
            {QStringLiteral("AppcastUpdater"), -1, QStringLiteral("The update feed address must use https.")},
            [&] { ++answered; });
    else
        alert.showUpToDate(QStringLiteral("0.1.0"), [&] { ++answered; });
    QMessageBox* box = openDialog();
    QVERIFY(box);
    QCOMPARE(box->text(), text);
    QCOMPARE(box->informativeText(), informativeText);
    QCOMPARE(buttonTexts(box), QStringList{button});
    QVERIFY(SettingsPalette::isDarkAppearance(box->palette()));

    click(box, button);
    QTRY_VERIFY(!openDialog());
    QCOMPARE(answered, 1);
    QCOMPARE(opened, 0);
}

// Message boxes are widgets, so this needs the main function that creates a QApplication.
QTEST_MAIN(SoftwareUpdateAlertTest)
#include "tst_softwareupdatealert.moc"
