#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class ChatComposerField;
class ChatPanelButton;
class Clock;
class FloatingComposerCursorView;
class MenuBarChatPanelViewModel;
class ScreenLocationProbeView;
class ShimmeringText;

// The texts of the composer card in the interface language.
struct ChatComposerTexts {
    QString placeholder;
    QString ask;
    QString stop;
    QString settingsToolTip;
    QString stopToolTip;
};

// The card where the user types: the composer cursor and the text field (or, while the companion is
// busy, the question shimmering), and below them the settings button and Ask (or Stop). The text field
// is bound to the model's draft both ways.
class ChatComposerCard : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal cornerRadius = 24;
    static constexpr qreal cursorSize = 13;

    ChatComposerCard(const ChatComposerTexts& texts, MenuBarChatPanelViewModel& viewModel, Clock& clock,
                     QWidget* parent = nullptr);

    // The engine is busy (an answer is being produced or a walkthrough runs): the question shimmers in
    // place of the field, Stop replaces Ask and the composer cursor goes out.
    void setGuidanceActive(bool active, const QString& currentQuestion);
    bool isGuidanceActive() const { return m_isGuidanceActive; }

    void focusComposer();
    bool isComposerFocused() const;

    ChatComposerField* composerField() const { return m_field; }
    ShimmeringText* shimmeringQuestion() const { return m_shimmer; }
    FloatingComposerCursorView* composerCursor() const { return m_cursor; }
    ChatPanelButton* askButton() const { return m_ask; }
    ChatPanelButton* stopButton() const { return m_stop; }
    ChatPanelButton* settingsButton() const { return m_settings; }

Q_SIGNALS:
    void submitRequested();
    void dismissRequested();
    void settingsRequested();
    void stopRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyColors();
    void updateAskButton(bool animated);

    MenuBarChatPanelViewModel& m_viewModel;
    Clock& m_clock;
    bool m_isGuidanceActive = false;
    ScreenLocationProbeView* m_probe;
    FloatingComposerCursorView* m_cursor;
    ChatComposerField* m_field;
    ShimmeringText* m_shimmer;
    ChatPanelButton* m_settings;
    ChatPanelButton* m_ask;
    ChatPanelButton* m_stop;
};
