/*
 * Answers content and capture requests from what the test has set. Requests are counted or
 * recorded before their outcome is chosen, so failed ones show up too.
 */
#include "FakeScreenCaptureSource.h"

QCoro::Task<Result<ShareableContent>> FakeScreenCaptureSource::shareableContent() {
    ++m_contentRequestCount;
    // Copies: QCoro 0.8 moves from an lvalue handed to co_return.
    if (m_contentError)
        co_return Error(*m_contentError);
    co_return ShareableContent(m_content);
}

QCoro::Task<Result<QImage>> FakeScreenCaptureSource::captureDisplay(ShareableDisplay display,
                                                                    QList<quint32> excludedWindows,
                                                                    QSize pixelSize) {
    m_captureRequests.append({display, excludedWindows, pixelSize});
    // The hook runs before the lookups below, so an error or null image it sets still applies to
    // this capture. An error wins when a display has both.
    if (m_duringCapture)
        m_duringCapture();
    if (m_captureErrors.contains(display.displayIdentifier))
        co_return m_captureErrors.value(display.displayIdentifier);
    if (m_nullImages.contains(display.displayIdentifier))
        co_return QImage();
    co_return imageFor(display.displayIdentifier, pixelSize);
}

QImage FakeScreenCaptureSource::imageFor(quint32 displayIdentifier, QSize pixelSize) const {
    QImage image(pixelSize, QImage::Format_RGB32);
    image.fill(m_colors.value(displayIdentifier, QColor(0x80, 0x80, 0x80)));
    return image;
}
