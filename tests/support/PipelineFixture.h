#pragma once

#include "DevBackend.h"
#include "EngineFixture.h"
#include "FakeAccessibility.h"
#include "FakeAccessibilityReader.h"
#include "FakeFrontmostApplicationMonitor.h"
#include "FakeGlobalEventMonitor.h"
#include "FakeScreenCaptureSource.h"
#include "FakeWindowList.h"
#include "FixedAccessTokens.h"
#include "backend/OpenAIAPI.h"
#include "platform/AccessibilityVocabulary.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

// The engine with everything a request needs: one 1920 × 1080 display captured by a fake, an
// application (process 100) with a "Save" button in its accessibility tree, global input that the
// test sends, and the chat client talking to tools/dev-backend over loopback.
struct PipelineFixture : EngineFixture {
    static constexpr qint64 applicationProcess = 100;
    // Top-left points; its centre is (960, 540), pixel (512, 288) of the 1024 × 576 screenshot.
    static constexpr QRectF saveButtonFrame{920, 525, 80, 30};

    DevBackend& backend;
    FixedAccessTokens tokens;
    FakeScreenCaptureSource capture;
    FakeAccessibilityReader reader;
    FakeAccessibilityPermission permission;
    InProcessAccessibilityHelper helper{reader, clock};
    FakeWindowList windows;
    FakeFrontmostApplicationMonitor frontmost;
    FakeGlobalEventMonitor input;
    FakeAccessibilityReader::NodePtr application = reader.addApplication(applicationProcess);
    FakeAccessibilityReader::NodePtr window = reader.addWindow(application, QRectF(0, 0, 1920, 1080));

    explicit PipelineFixture(DevBackend& devBackend,
                             QStringList preferredLanguages = {QStringLiteral("en-US")})
        : EngineFixture(std::move(preferredLanguages))
        , backend(devBackend) {
        ShareableContent content;
        content.displays.append(ShareableDisplay{1, QRectF(0, 0, 1920, 1080), 1920, 1080});
        capture.setContent(content);
        WindowInfo info;
        info.windowNumber = 5;
        info.ownerProcessIdentifier = applicationProcess;
        info.layer = 0;
        info.bounds = QRectF(0, 0, 1920, 1080);
        windows.setWindows({info});
        frontmost.setFrontmostApplication(RunningApplication{
            applicationProcess, QStringLiteral("org.example.Notes"), QStringLiteral("Notes")});
        application->set(AX::focusedWindow, AccessibilityElement(window));
        window->add(QStringLiteral("AXButton"), saveButtonFrame)->set(AX::title, QStringLiteral("Save"));
    }

    ~PipelineFixture() {
        // The engine goes first: it removes its monitors and its tasks end from the event loop.
        manager.reset();
        QCoreApplication::processEvents();
    }

    CompanionManager& makePipeline() {
        CompanionEnvironment environment = this->environment();
        environment.screenCapture = &capture;
        environment.windowList = &windows;
        environment.frontmostApplication = &frontmost;
        environment.accessibilityHelper = &helper;
        environment.accessibilityPermission = &permission;
        environment.globalEvents = &input;
        environment.makeChatClient = [this](const QString& model) {
            return std::make_unique<OpenAIAPI>(
                model, OpenAIAPI::Dependencies{backend.configuration(), &tokens, &clock});
        };
        manager = std::make_unique<CompanionManager>(std::move(environment));
        return *manager;
    }

    // Resets the backend and signs in.
    bool signIn() {
        if (!backend.reset())
            return false;
        const auto session = backend.mintSession();
        if (!session)
            return false;
        tokens.token = session->value(QStringLiteral("access_token")).toString();
        return true;
    }

    bool queueText(const QString& text, QJsonObject extra = {}) {
        extra.insert(QStringLiteral("text"), text);
        return backend.queueReply(QStringLiteral("chat"), extra);
    }

    // The settle wait on a still screen: ready at its 0.4 s minimum.
    void settle() {
        clock.advanceSeconds(0.2);
        clock.advanceSeconds(0.2);
    }

    // Runs the event loop until the running response (if any) has finished.
    bool waitForResponse(int timeoutMs = 10000) {
        TaskHandle& task = access().currentResponseTask();
        return QTest::qWaitFor([&task] { return !task.isSet() || task.isFinished(); }, timeoutMs);
    }

    // The chat requests posted so far, each as its JSON envelope.
    QList<QJsonObject> chatEnvelopes() {
        QList<QJsonObject> envelopes;
        for (const QJsonValue& request : backend.requests(QStringLiteral("chat"))) {
            const QJsonObject recorded = request.toObject();
            if (recorded.value(QStringLiteral("method")).toString() == QLatin1String("POST"))
                envelopes.append(
                    QJsonDocument::fromJson(recorded.value(QStringLiteral("body")).toString().toUtf8())
                        .object());
        }
        return envelopes;
    }

    static QJsonArray messagesOf(const QJsonObject& envelope) {
        return envelope.value(QStringLiteral("request"))
            .toObject()
            .value(QStringLiteral("messages"))
            .toArray();
    }

    // The last text part of the final user message.
    static QString promptOf(const QJsonObject& envelope) {
        const QJsonArray content =
            messagesOf(envelope).last().toObject().value(QStringLiteral("content")).toArray();
        return content.last().toObject().value(QStringLiteral("text")).toString();
    }
};
