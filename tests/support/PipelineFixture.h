#pragma once

#include "ChatBackendSession.h"
#include "EngineFixture.h"
#include "FakeAccessibility.h"
#include "FakeAccessibilityReader.h"
#include "FakeFrontmostApplicationMonitor.h"
#include "FakeGlobalEventMonitor.h"
#include "FakeScreenCaptureSource.h"
#include "FakeWindowList.h"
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
struct PipelineFixture : EngineFixture, ChatBackendSession {
    static constexpr qint64 applicationProcess = 100;
    // Top-left points; its centre is (960, 540), pixel (512, 288) of the 1024 × 576 screenshot.
    static constexpr QRectF saveButtonFrame{920, 525, 80, 30};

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
        , ChatBackendSession(devBackend) {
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
        environment.makeChatClient = chatClientFactory(clock);
        manager = std::make_unique<CompanionManager>(std::move(environment));
        return *manager;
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
    bool waitForResponse(int timeoutMs = 10000) { return access().waitForResponse(timeoutMs); }
};
