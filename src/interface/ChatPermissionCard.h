#pragma once

#include <QWidget>

class ChatPanelButton;
class Clock;
class QLabel;

// Tells the user that a screen permission is missing, with a button that opens the settings.
class ChatPermissionCard : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal cornerRadius = 20;

    ChatPermissionCard(const QString& title, const QString& buttonTitle, Clock& clock,
                       QWidget* parent = nullptr);

    ChatPanelButton* openSettingsButton() const { return m_button; }
    QString title() const;

Q_SIGNALS:
    void openSettingsRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyColors();

    QLabel* m_title;
    ChatPanelButton* m_button;
};
