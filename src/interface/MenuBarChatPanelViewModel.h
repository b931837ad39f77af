#pragma once

#include "interface/ScreenLocationProbe.h"

#include <QObject>
#include <QString>

// What the chat panel keeps between showings: the draft, the measured content height that sizes the
// panel, the focus requests of the panel manager and the probe of the composer cursor. The panel
// manager creates one for the life of the process.
class MenuBarChatPanelViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString draftText READ draftText WRITE setDraftText NOTIFY draftTextChanged)
    Q_PROPERTY(qreal contentHeight READ contentHeight WRITE setContentHeight NOTIFY contentHeightChanged)
    Q_PROPERTY(int focusRequestCount READ focusRequestCount NOTIFY focusRequestCountChanged)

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

    ScreenLocationProbe& composerCursorScreenLocationProbe() { return m_composerCursorScreenLocationProbe; }

Q_SIGNALS:
    void draftTextChanged();
    void contentHeightChanged();
    void focusRequestCountChanged();

private:
    QString m_draftText;
    qreal m_contentHeight = 0;
    int m_focusRequestCount = 0;
    ScreenLocationProbe m_composerCursorScreenLocationProbe;
};
