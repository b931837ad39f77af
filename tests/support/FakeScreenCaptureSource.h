#pragma once

#include "platform/ScreenCaptureSource.h"

#include <QColor>
#include <QHash>
#include <QImage>
#include <QSet>

#include <functional>
#include <optional>

// Screen capture as the test scripts it: the content it lists, and per display an image in that
// display's colour, an error, or a null image. Records every capture it was asked for.
class FakeScreenCaptureSource final : public ScreenCaptureSource {
public:
    struct CaptureRequest {
        ShareableDisplay display;
        QList<quint32> excludedWindows;
        QSize pixelSize;
    };

    bool preflightAccess() const override { return m_preflightAccess; }
    bool requestAccess() override {
        ++m_accessRequestCount;
        return m_preflightAccess;
    }
    QCoro::Task<Result<ShareableContent>> shareableContent() override;
    QCoro::Task<Result<QImage>> captureDisplay(ShareableDisplay display, QList<quint32> excludedWindows,
                                               QSize pixelSize) override;

    void setPreflightAccess(bool granted) { m_preflightAccess = granted; }
    void setContent(ShareableContent content) { m_content = std::move(content); }
    void setContentError(std::optional<Error> error) { m_contentError = std::move(error); }
    // The image of a display is filled with this colour (default: grey).
    void setDisplayColor(quint32 displayIdentifier, QColor color) {
        m_colors.insert(displayIdentifier, color);
    }
    void setCaptureError(quint32 displayIdentifier, Error error) {
        m_captureErrors.insert(displayIdentifier, error);
    }
    // The display "captures" a null image, which no encoder accepts.
    void setCapturesNullImage(quint32 displayIdentifier) { m_nullImages.insert(displayIdentifier); }
    // Runs during every capture, before it answers (to move the pointer meanwhile, say).
    void setDuringCapture(std::function<void()> hook) { m_duringCapture = std::move(hook); }

    int contentRequestCount() const { return m_contentRequestCount; }
    int accessRequestCount() const { return m_accessRequestCount; }
    const QList<CaptureRequest>& captureRequests() const { return m_captureRequests; }

    // The image that a capture of this display at this size yields.
    QImage imageFor(quint32 displayIdentifier, QSize pixelSize) const;

private:
    bool m_preflightAccess = true;
    ShareableContent m_content;
    std::optional<Error> m_contentError;
    QHash<quint32, QColor> m_colors;
    QHash<quint32, Error> m_captureErrors;
    QSet<quint32> m_nullImages;
    std::function<void()> m_duringCapture;
    int m_contentRequestCount = 0;
    int m_accessRequestCount = 0;
    QList<CaptureRequest> m_captureRequests;
};
