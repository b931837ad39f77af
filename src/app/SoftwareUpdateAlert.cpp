#include "app/SoftwareUpdateAlert.h"

#include "shared/Language.h"

#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

SoftwareUpdateAlert::SoftwareUpdateAlert(UserDefaults& defaults, OpenURL openURL, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_openURL(std::move(openURL)) {}

SoftwareUpdateAlert::~SoftwareUpdateAlert() {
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
    dialog->setDefaultButton(open);
    const QUrl page = item.downloadPage();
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
    connect(dialog, &QMessageBox::finished, this, [done = std::move(done)] { done(); });
    dialog->open();
}

void SoftwareUpdateAlert::showUpdaterError(const Error& error, std::function<void()> done) {
    QMessageBox* dialog = makeDialog(localized(QStringLiteral("업데이트를 확인하지 못했어요."),
                                               QStringLiteral("Couldn't check for updates.")),
                                     error.description);
    dialog->setIcon(QMessageBox::Warning);
    dialog->addButton(localized(QStringLiteral("확인"), QStringLiteral("OK")), QMessageBox::AcceptRole);
    connect(dialog, &QMessageBox::finished, this, [done = std::move(done)] { done(); });
    dialog->open();
}

QMessageBox* SoftwareUpdateAlert::makeDialog(const QString& text, const QString& informativeText) {
    // One at a time: a dialog still open from an earlier session goes away.
    if (m_dialog)
        m_dialog->close();
    auto* dialog = new QMessageBox();
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setIcon(QMessageBox::Information);
    dialog->setWindowTitle(
        localized(QStringLiteral("소프트웨어 업데이트"), QStringLiteral("Software Update")));
    dialog->setText(text);
    dialog->setInformativeText(informativeText);
    m_dialog = dialog;
    return dialog;
}

QString SoftwareUpdateAlert::localized(const QString& korean, const QString& english) const {
    return ::localized(m_defaults, korean, english);
}
