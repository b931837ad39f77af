#pragma once

// The chat panel on the real desktop, shared by the panel's desktop tests: the engine with the panel
// manager over the real tray, its global input and the window system's panel properties, and a calm
// backdrop behind everything.

#include "CompanionDesktop.h"
#include "DesktopTools.h"
#include "interface/ChatComposerCard.h"
#include "interface/ChatComposerField.h"
#include "interface/InterfaceFont.h"
#include "interface/KeyablePanel.h"
#include "interface/MenuBarChatPanelView.h"
#include "interface/MenuBarPanelManager.h"
#include "interface/StatusItem.h"
#include "platform/x11/X11PanelWindowSystem.h"
#include "shared/DefaultsKeys.h"

#include <QDir>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>

#include <functional>
#include <memory>

// A calm picture behind everything, so that the panel's translucency shows in the screenshots.
class Backdrop : public QWidget {
public:
    Backdrop()
        : QWidget(nullptr,
                  Qt::FramelessWindowHint | Qt::WindowStaysOnBottomHint | Qt::WindowDoesNotAcceptFocus) {
        setAttribute(Qt::WA_ShowWithoutActivating);
        setGeometry(QGuiApplication::primaryScreen()->geometry());
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QLinearGradient sky(0, 0, width(), height());
        sky.setColorAt(0, QColor(0x5B, 0x7F, 0xC9));
        sky.setColorAt(0.55, QColor(0xB3, 0x8D, 0xC4));
        sky.setColorAt(1, QColor(0xF2, 0xB1, 0x8B));
        painter.fillRect(rect(), sky);
    }
};

// The engine on the real desktop with the panel manager over the real tray, its global input and the
// window system's panel properties, in one interface language.
struct PanelOnDesktop {
    X11PanelWindowSystem panelWindowSystem;
    CompanionDesktop desktop;
    std::unique_ptr<MenuBarPanelManager> manager;
    QList<std::optional<QPointF>> launchOrigins;

    PanelOnDesktop(DevBackend& backend, const QString& language)
        : desktop(backend) {
        desktop.defaults->setString(DefaultsKeys::appLanguagePreference, language);
        desktop.access().setHasScreenPermissions(true, true);
        MenuBarPanelEnvironment environment;
        environment.userDefaults = &desktop.defaults.defaults();
        environment.notifications = &desktop.notifications;
        environment.clock = &desktop.clock;
        environment.screens = &desktop.screens;
        environment.globalEvents = &desktop.input;
        environment.panelWindowSystem = &panelWindowSystem;
        environment.frontmostApplication = &desktop.frontmost;
        manager = std::make_unique<MenuBarPanelManager>(*desktop.manager, std::move(environment));
        desktop.manager->setMenuBarIconScreenLocationProvider(
            [this] { return manager->menuBarIconScreenLocation(); });
        manager->statusItem()->setVisible(true);
        CompanionManager* engine = desktop.manager.get();
        QObject::connect(engine, &CompanionManager::wispLaunchOriginScreenLocationChanged, engine,
                         [this, engine] {
                             if (engine->wispLaunchOriginScreenLocation())
                                 launchOrigins.append(engine->wispLaunchOriginScreenLocation());
                         });
    }
    ~PanelOnDesktop() { manager.reset(); }

    // Once trayer has embedded the icon (at the top right).
    bool waitForTheIcon() {
        return QTest::qWaitFor(
            [this] {
                const auto frame = manager->statusItem()->iconFrame();
                return frame && frame->x() > 0;
            },
            5000);
    }
    bool clickTrayIcon() {
        const QRect icon = QtDesktopGeometry::qtFromGlobal(*manager->statusItem()->iconFrame()).toRect();
        return CompanionDesktopSupport::clickAt(icon.center());
    }
    // The tray reports a new icon's place before it has mapped the icon there, so a click right after a
    // fixture's start can land on the bare tray: a person would click again, and so does this.
    bool openPanel() {
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (!manager->isPanelVisible() && !clickTrayIcon())
                return false;
            if (QTest::qWaitFor([this] { return manager->isPanelVisible() && content().isComposerFocused(); },
                                4000))
                return true;
        }
        return false;
    }
    bool closePanel() {
        manager->hidePanel();
        return QTest::qWaitFor([this] { return !manager->isPanelVisible(); }, 5000);
    }
    MenuBarChatPanelView& content() const {
        return *static_cast<MenuBarChatPanelView*>(manager->panel()->contentView());
    }
    // Types into whatever has the keyboard, as a person would. Hangul comes from an input method, which
    // the headless desktop has not: it is committed into the focused composer instead.
    bool type(const QString& text) {
        bool isLatin = true;
        for (const QChar character : text)
            isLatin = isLatin && character.unicode() < 0x80;
        if (isLatin)
            return CompanionDesktopSupport::xdotool(
                {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text});
        ChatComposerField* field = content().composerCard()->composerField();
        if (!field->hasFocus())
            return false;
        field->insertPlainText(text);
        return true;
    }
    // The question asked as a user asks it: the tray icon clicked, the question typed into the panel once
    // it has the keyboard, and Return; true once the answer is in.
    bool ask(const QString& question) {
        if (!waitForTheIcon() || !openPanel())
            return false;
        if (!QTest::qWaitFor(
                [this] {
                    return Desktop::run(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")})
                               .trimmed() == QString::number(manager->panel()->winId());
                },
                5000))
            return false;
        const qsizetype requests = desktop.chatEnvelopes().size();
        if (!type(question) ||
            !QTest::qWaitFor([&] { return manager->chatPanelViewModel().draftText() == question; }, 5000))
            return false;
        return CompanionDesktopSupport::pressKey(QStringLiteral("Return")) &&
               QTest::qWaitFor([&] { return desktop.chatEnvelopes().size() > requests; }, 10000) &&
               desktop.waitForResponse();
    }
    // Where the companion cursor points now, in root pixels.
    std::optional<QPointF> pointedAt() const {
        const auto location = desktop.manager->detectedElementScreenLocation();
        if (!location)
            return std::nullopt;
        return QtDesktopGeometry::qtFromGlobal(*location);
    }
    QList<CompanionChatMessage> messages() const { return desktop.manager->chatMessages(); }
    bool lastMessageIs(const std::function<bool(const CompanionChatMessage&)>& test) const {
        const QList<CompanionChatMessage> all = messages();
        return !all.isEmpty() && test(all.last());
    }

    // The panel with the tray above it, as it looks on the screen now.
    void saveScreenshot(const QString& name, int settleMs = 700) {
        QTest::qWait(settleMs);
        const QRect panel = manager->panel()->geometry();
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        const QRect area = QRect(QPoint(panel.left() - 24, screen.top()),
                                 QPoint(screen.right(), std::min(screen.bottom(), panel.bottom() + 24)));
        const QImage image = QGuiApplication::primaryScreen()
                                 ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                                 .toImage();
        QVERIFY(!image.isNull());
        QVERIFY(image.save(QDir(TestSupport::artifactsFolder()).filePath(name + QStringLiteral(".png"))));
    }
};
