#include "app/ApplicationCommands.h"

#include "shared/DefaultsKeys.h"
#include "shared/Language.h"
#include "shared/NotificationHub.h"
#include "shared/UserDefaults.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>

ApplicationCommands::ApplicationCommands(NotificationHub& notifications, UserDefaults& defaults,
                                         QObject* parent)
    : QObject(parent)
    , m_notifications(notifications)
    , m_defaults(defaults)
    , m_contextMenu(std::make_unique<QMenu>()) {
    // English only, like the command it stands for.
    m_settingsAction = m_contextMenu->addAction(QStringLiteral("Settings…"));
    m_settingsAction->setShortcut(settingsShortcut);
    // The shortcut itself is caught by the event filter, in whichever window has the focus.
    m_settingsAction->setShortcutContext(Qt::WidgetShortcut);
    m_contextMenu->addSeparator();
    m_quitAction = m_contextMenu->addAction(QString());
    connect(m_settingsAction, &QAction::triggered, this, &ApplicationCommands::openSettings);
    connect(m_quitAction, &QAction::triggered, this, &ApplicationCommands::quitRequested);
    // Renamed as soon as the language changes: a tray that shows the menu itself (StatusNotifier hosts)
    // has laid it out before it opens, and a rename while it opens leaves it half drawn. The system
    // language, which the setting may follow, can change without the setting: checked again as the
    // menu opens, which renames nothing when nothing changed.
    connect(&m_defaults, &UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key == DefaultsKeys::appLanguagePreference)
            updateTexts();
    });
    connect(m_contextMenu.get(), &QMenu::aboutToShow, this, &ApplicationCommands::updateTexts);
    updateTexts();
    if (qApp)
        qApp->installEventFilter(this);
}

ApplicationCommands::~ApplicationCommands() {
    if (qApp)
        qApp->removeEventFilter(this);
}

void ApplicationCommands::updateTexts() {
    const QString quit =
        localized(m_defaults, QStringLiteral("Glimmerbay 종료"), QStringLiteral("Quit Glimmerbay"));
    if (m_quitAction->text() != quit)
        m_quitAction->setText(quit);
}

void ApplicationCommands::openSettings() {
    m_notifications.postOpenSettingsWindow();
}

bool ApplicationCommands::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->keyCombination() == settingsShortcut[0]) {
            openSettings();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
