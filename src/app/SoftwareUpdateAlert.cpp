/*
 * Shows the outcome of an update check in a message box and reports back when the user is finished
 * with it. Each show method gets a prepared box from makeDialog, adds its buttons, connects the
 * finished signal to the caller's done callback and opens the box without blocking. Just one box
 * is tracked at a time, so a new result closes the previous one first. Texts are picked by
 * language when the box is built and do not change while it is open.
 */
#include "app/SoftwareUpdateAlert.h"

#include "app/SettingsPalette.h"
#include "platform/AppcastUpdater.h"
#include "shared/Language.h"

#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

SoftwareUpdateAlert::SoftwareUpdateAlert(UserDefaults& defaults, OpenURL openURL, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_openURL(std::move(openURL)) {}

SoftwareUpdateAlert::~SoftwareUpdateAlert() {
    // The box has no parent that would delete it. If it was already closed and deleted, the
    // QPointer is null and the delete does nothing.
    delete m_dialog;
}

void SoftwareUpdateAlert::showUpdateFound(const AppcastItem& item, const QString& currentVersion,
                                          std::function<void()> done) {
    QMessageBox* dialog =
        makeDialog(localized(QStringLiteral("Glimmerbay %1 버전을 받을 수 있어요.").arg(item.displayVersion),
                             QStringLiteral("Glimmerbay %1 is available.").arg(item.displayVersion)),
                   localized(QStringLiteral("지금 쓰고 있는 버전은 %1이에요. 다운로드 페이지를 열까요?"),
                             QStringLiteral("You have version %1. Open the download page?"))
                       .arg(currentVersion));
    QPushButton* open = dialog->addButton(
        localized(QStringLiteral("다운로드 페이지 열기"), QStringLiteral("Open Download Page")),
        QMessageBox::AcceptRole);
    dialog->addButton(localized(QStringLiteral("나중에"), QStringLiteral("Later")), QMessageBox::RejectRole);
    // Return opens the download page, while Escape takes the button with the reject role.
    dialog->setDefaultButton(open);
    // Taken out of item now, because open() returns at once and the handler runs later, when the
    // caller's item may be gone.
    const QUrl page = item.downloadPage();
    // Runs however the box ends. Closing it without pressing the open button skips the page but
    // still calls done, and the page is requested before done runs.
    connect(dialog, &QMessageBox::finished, this, [this, dialog, open, page, done = std::move(done)] {
        if (dialog->clickedButton() == open)
            m_openURL(page);
        done();
    });
    dialog->open();
}

void SoftwareUpdateAlert::showUpToDate(const QString& currentVersion, std::function<void()> done) {
    QMessageBox* dialog = makeDialog(
        localized(QStringLiteral("최신 버전을 쓰고 있어요."), QStringLiteral("You're up to date.")),
        localized(QStringLiteral("Glimmerbay %1이 가장 새로운 버전이에요."),
                  QStringLiteral("Glimmerbay %1 is the newest version available."))
            .arg(currentVersion));
    dialog->addButton(localized(QStringLiteral("확인"), QStringLiteral("OK")), QMessageBox::AcceptRole);
    // With this as the context object, the connection ends with the alert, so done is not called
    // through it afterwards.
    connect(dialog, &QMessageBox::finished, this, [done = std::move(done)] { done(); });
    dialog->open();
}

void SoftwareUpdateAlert::showUpdaterError(const Error& error, std::function<void()> done) {
    QMessageBox* dialog = makeDialog(localized(QStringLiteral("업데이트를 확인하지 못했어요."),
                                               QStringLiteral("Couldn't check for updates.")),
                                     errorDetail(error));
    // Replaces the information icon that makeDialog sets.
    dialog->setIcon(QMessageBox::Warning);
    dialog->addButton(localized(QStringLiteral("확인"), QStringLiteral("OK")), QMessageBox::AcceptRole);
    connect(dialog, &QMessageBox::finished, this, [done = std::move(done)] { done(); });
    dialog->open();
}

// Closing a visible box emits its finished signal, so the earlier session's done runs here, before
// the new box exists. The result has no buttons and is not shown yet: the caller adds the buttons,
// connects finished and opens it.
QMessageBox* SoftwareUpdateAlert::makeDialog(const QString& text, const QString& informativeText) {
    // One at a time: a dialog still open from an earlier session goes away.
    if (m_dialog)
        m_dialog->close();
    auto* dialog = new QMessageBox();
    // Closing deletes the box, which also resets m_dialog to null; no other code has to release it
    // after a normal close.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setIcon(QMessageBox::Information);
    dialog->setWindowTitle(
        localized(QStringLiteral("소프트웨어 업데이트"), QStringLiteral("Software Update")));
    dialog->setText(text);
    dialog->setInformativeText(informativeText);
    // Dark like the application's own windows, whatever the desktop's light theme says.
    dialog->setPalette(SettingsPalette::darkAppearance());
    m_dialog = dialog;
    return dialog;
}

// Chooses the text by domain first, because the codes below are compared only for errors of the
// updater itself. Errors from other domains show their own description, which is not translated
// here.
QString SoftwareUpdateAlert::errorDetail(const Error& error) const {
    if (error.domain == QLatin1String("Appcast"))
        return localized(QStringLiteral("업데이트 정보를 읽지 못했어요."),
                         QStringLiteral("The update feed couldn't be read."));
    if (error.domain != QLatin1String("AppcastUpdater"))
        return error.description;
    switch (error.code) {
    case -1:
        return localized(QStringLiteral("업데이트 주소는 https를 써야 해요."),
                         QStringLiteral("The update feed address must use https."));
    case -2:
        return localized(QStringLiteral("업데이트 서버에 연결하지 못했어요."),
                         QStringLiteral("Couldn't reach the update server."));
    case -4:
        return localized(QStringLiteral("업데이트 주소가 https가 아닌 곳으로 넘어갔어요."),
                         QStringLiteral("The update feed redirected to an address that is not https."));
    case AppcastUpdater::feedTooLargeErrorCode:
        return localized(QStringLiteral("업데이트 정보가 너무 커요."),
                         QStringLiteral("The update feed is too large."));
    case AppcastUpdater::checkTooSlowErrorCode:
        return localized(QStringLiteral("업데이트 정보가 너무 늦게 와요."),
                         QStringLiteral("The update feed took too long to arrive."));
    default:
        // A positive code without a case of its own is shown as the server's answer: 503 gives
        // "answered with error 503". Zero and the remaining negative codes fall back to the
        // description.
        if (error.code > 0)
            return localized(QStringLiteral("업데이트 서버가 %1 오류로 답했어요."),
                             QStringLiteral("The update server answered with error %1."))
                .arg(error.code);
        return error.description;
    }
}

QString SoftwareUpdateAlert::localized(const QString& korean, const QString& english) const {
    // The leading :: is needed: a plain call would find this two-argument member first and not
    // compile with three arguments.
    return ::localized(m_defaults, korean, english);
}
