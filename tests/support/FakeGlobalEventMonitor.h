#pragma once

#include "platform/GlobalEventMonitor.h"

#include <QPointer>
#include <QStringList>

#include <map>

// Records which monitors are installed and removed ("add keyDown 1", "remove 1") and the uses of our
// own surfaces ("own surface used"), and delivers the events a test sends to the installed monitors of
// their kind.
class FakeGlobalEventMonitor final : public GlobalEventMonitor {
public:
    QStringList calls;
    // When set, adding fails as it does on a desktop without global input.
    bool unavailable = false;

    Result<Token> addMonitor(GlobalEventKind kind, QObject* context, Handler handler) override;
    void removeMonitor(Token token) override;
    void noteOwnSurfaceUse() override { calls.append(QStringLiteral("own surface used")); }

    // Runs the handlers of the installed monitors of the event's kind; returns how many ran.
    int send(const GlobalInputEvent& event);
    int installedCount(GlobalEventKind kind) const;
    int installedCount() const;

    static GlobalInputEvent leftMouseDown();
    static GlobalInputEvent rightMouseDown();
    static GlobalInputEvent keyDown(GlobalKey key, Qt::KeyboardModifiers modifiers = {}, quint32 keysym = 0);
    static GlobalInputEvent scrollWheel(double deltaX, double deltaY);
    static GlobalInputEvent pointerMoved();
    static QString kindName(GlobalEventKind kind);

private:
    struct Monitor {
        GlobalEventKind kind;
        QPointer<QObject> context;
        bool hasContext;
        Handler handler;
    };

    std::map<Token, Monitor> m_monitors;
    Token m_nextToken = 1;
};
