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
    QString title() const { return m_titleText; }
    // The title as laid out now: on one line where it fits, else broken into two lines of even
    // length (never one word alone on the second), else wrapped by the label.
    QString displayedTitle() const;

Q_SIGNALS:
    void openSettingsRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyColors();
    void balanceTitle();

    QString m_titleText;
    QLabel* m_title;
    ChatPanelButton* m_button;
};
