#pragma once

#include "interface/ScreenLocationProbe.h"

#include <QObject>
#include <QString>

// What the chat panel keeps between showings: the draft, the measured content height that sizes the
// panel, the focus requests of the panel manager, the side of the icon the panel opens on, and the
// probe of the composer cursor. The panel manager creates one for the life of the process.
class MenuBarChatPanelViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString draftText READ draftText WRITE setDraftText NOTIFY draftTextChanged)
    Q_PROPERTY(qreal contentHeight READ contentHeight WRITE setContentHeight NOTIFY contentHeightChanged)
    Q_PROPERTY(int focusRequestCount READ focusRequestCount NOTIFY focusRequestCountChanged)
    Q_PROPERTY(bool opensAboveIcon READ opensAboveIcon WRITE setOpensAboveIcon NOTIFY opensAboveIconChanged)

public:
    static constexpr qreal contentWidth = 360;
    static constexpr qreal shadowMargin = 14;

    explicit MenuBarChatPanelViewModel(QObject* parent = nullptr);

    QString draftText() const { return m_draftText; }
    void setDraftText(const QString& text);

    // Content plus margins, in points; 0 until the view has measured itself.
    qreal contentHeight() const { return m_contentHeight; }
    void setContentHeight(qreal height);

    int focusRequestCount() const { return m_focusRequestCount; }
    void requestFocus();

    // Whether the panel stands above the icon (a tray at the bottom of the screen) rather than hanging
    // from it; set by the panel manager as it places the panel.
    bool opensAboveIcon() const { return m_opensAboveIcon; }
    void setOpensAboveIcon(bool above);

    ScreenLocationProbe& composerCursorScreenLocationProbe() { return m_composerCursorScreenLocationProbe; }

Q_SIGNALS:
    void draftTextChanged();
    void contentHeightChanged();
    void focusRequestCountChanged();
    void opensAboveIconChanged();

private:
    QString m_draftText;
    qreal m_contentHeight = 0;
    int m_focusRequestCount = 0;
    bool m_opensAboveIcon = false;
    ScreenLocationProbe m_composerCursorScreenLocationProbe;
};
