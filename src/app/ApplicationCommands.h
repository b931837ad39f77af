#pragma once

#include <QKeySequence>
#include <QObject>

#include <memory>

class NotificationHub;
class QAction;
class QMenu;
class UserDefaults;

// The application's commands. "Settings…" (Ctrl+, in any of the application's windows) asks for the
// settings window through the open-settings notification; Quit asks the application to end. Both are
// offered in the tray icon's context menu, the desktop's counterpart of an application menu.
class ApplicationCommands : public QObject {
    Q_OBJECT

public:
    static inline const QKeySequence settingsShortcut{Qt::CTRL | Qt::Key_Comma};

    ApplicationCommands(NotificationHub& notifications, UserDefaults& defaults, QObject* parent = nullptr);
    ~ApplicationCommands() override;

    QMenu* contextMenu() const { return m_contextMenu.get(); }
    QAction* settingsAction() const { return m_settingsAction; }
    QAction* quitAction() const { return m_quitAction; }

    void openSettings();

Q_SIGNALS:
    void quitRequested();

protected:
    // Watches the key presses of the whole application for the settings shortcut.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateTexts();

    NotificationHub& m_notifications;
    UserDefaults& m_defaults;
    std::unique_ptr<QMenu> m_contextMenu;
    QAction* m_settingsAction = nullptr;
    QAction* m_quitAction = nullptr;
};
