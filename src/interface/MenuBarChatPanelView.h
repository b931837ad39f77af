#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

class ChatComposerCard;
class ChatMessageList;
class ChatPermissionCard;
class Clock;
class CompanionManager;
class MenuBarChatPanelViewModel;
class NotificationHub;
class QVBoxLayout;
class UserDefaults;

// What the chat panel needs besides the engine and its model: the settings (for the interface
// language), the notifications it posts and time for its animations.
struct ChatPanelEnvironment {
    UserDefaults* userDefaults = nullptr;
    NotificationHub* notifications = nullptr;
    Clock* clock = nullptr;
};

// The content of the chat panel: the permission card when a screen permission is missing, the composer
// card, and the conversation below it; when the panel stands above the icon (a tray at the bottom) the
// conversation goes above the composer instead, so that the composer stays next to the icon however
// long the conversation grows. It reads the engine's published state, calls only its question, busy
// and stop operations (and the screen-content check, see refreshPermissionCard), and measures its own
// height for the panel that hosts it. A change of the interface language rebuilds the whole column
// with the new texts.
class MenuBarChatPanelView : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal contentWidth = 360;
    static constexpr qreal contentMargin = 14;
    static constexpr qreal columnSpacing = 8;
    static constexpr int focusDelayMilliseconds = 50;

    MenuBarChatPanelView(CompanionManager& companionManager, MenuBarChatPanelViewModel& viewModel,
                         std::function<void()> onDismiss, ChatPanelEnvironment environment,
                         QWidget* parent = nullptr);
    ~MenuBarChatPanelView() override;

    // --- Actions ---
    // Ask button and Return: sends the trimmed draft from the composer cursor's screen point.
    void submitDraftQuestion();
    // Settings button and the permission card's button: hides the panel, then opens the settings.
    void openSettingsFromPanel();
    // Stop button.
    void stopGuidingFromPanel();

    // --- The pieces as shown now (null when absent) ---
    QWidget* panelColumn() const { return m_column; }
    ChatPermissionCard* permissionCard() const;
    ChatComposerCard* composerCard() const;
    ChatMessageList* messageList() const;
    bool isComposerFocused() const;
    // The column's height, its margins included: what the panel is sized to.
    qreal measuredContentHeight() const;
    // What the view draws, in its own coordinates: the cards and the bubbles in sight. The rest of it
    // (the margin, the gaps between cards) is transparent.
    QRegion drawnRegion() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuildColumn();
    void refreshPermissionCard();
    bool needsScreenContentCheck() const;
    void refreshGuidance();
    void refreshMessages();
    // Puts the pieces in their order for the panel's side of the icon.
    void placePieces();
    void reportContentHeight();
    void scheduleFocusRequest();
    QString text(const char* korean, const char* english) const;

    CompanionManager& m_companionManager;
    MenuBarChatPanelViewModel& m_viewModel;
    std::function<void()> m_onDismiss;
    ChatPanelEnvironment m_environment;
    QVBoxLayout* m_rootLayout;
    QWidget* m_column = nullptr;
    QVBoxLayout* m_columnLayout = nullptr;
    QPointer<ChatPermissionCard> m_permissionCard;
    QPointer<ChatComposerCard> m_composerCard;
    QPointer<ChatMessageList> m_messageList;
    bool m_hasCheckedScreenContentThisShowing = false;
};
