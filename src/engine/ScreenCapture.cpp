/*
 * Turns the connected displays into JPEG captures in two stages. Planning asks the source for
 * displays and windows, matches each display with its screen frame, and fixes the order, the sizes
 * and the windows to leave out. The second stage walks that plan, takes one screenshot at a time
 * and encodes it on a worker thread. Only the plan passes between them, so a caller can use its
 * geometry while pixels are still being read.
 */
#include "engine/ScreenCapture.h"

#include "shared/Task.h"

#include "platform/ScreenProvider.h"
#include "shared/ScreenCoordinates.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QHash>
#include <QImageWriter>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace {

Error captureError(int code, const char* description) {
    return {QString::fromLatin1(ScreenCapture::errorDomain), code, QString::fromUtf8(description)};
}

} // namespace

// The source and the screens are held by reference, so both must outlive this object and its
// suspended captures.
ScreenCapture::ScreenCapture(ScreenCaptureSource& source, const ScreenProvider& screens,
                             std::optional<QString> ownBundleIdentifier)
    : m_source(source)
    , m_screens(screens)
    , m_ownBundleIdentifier(std::move(ownBundleIdentifier)) {}

QString ScreenCapture::label() {
    return QStringLiteral("user's screen (cursor is here)");
}

// For 1512 x 982 points the aspect is 1.5397 and 1024 / 1.5397 = 665.06, giving 1024 x 665; 1080 x
// 1920 gives 576 x 1024. A very thin display truncates to nothing: 5000 x 4 becomes 1024 x 0,
// which callers catch with isEmpty().
QSize ScreenCapture::screenshotPixelSize(int widthInPoints, int heightInPoints) {
    // A display without area gives no image (and no division by zero).
    if (widthInPoints <= 0 || heightInPoints <= 0)
        return {};
    const double aspect = static_cast<double>(widthInPoints) / static_cast<double>(heightInPoints);
    if (widthInPoints < heightInPoints)
        return {static_cast<int>(aspect * longestEdgeInPixels), longestEdgeInPixels};
    return {longestEdgeInPixels, static_cast<int>(longestEdgeInPixels / aspect)};
}

QByteArray ScreenCapture::encodeJpeg(const QImage& image) {
    QByteArray bytes;
    if (image.isNull())
        return bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(jpegQuality);
    // A failed write may leave part of an image behind; clearing it keeps "empty" as the sign of
    // failure that capturePlanned tests.
    if (!writer.write(image))
        bytes.clear();
    return bytes;
}

QCoro::Task<Result<QList<CompanionScreenCapture>>> ScreenCapture::captureScreens(bool cursorScreenOnly) {
    Result<Plan> plan = co_await planCapture(cursorScreenOnly);
    if (!plan)
        co_return plan.error();
    co_return co_await capturePlanned(std::move(*plan));
}

QCoro::Task<Result<ScreenCapture::Plan>> ScreenCapture::planCapture(bool cursorScreenOnly) {
    Result<ShareableContent> content = co_await m_source.shareableContent();
    if (!content)
        co_return content.error();
    if (content->displays.isEmpty())
        co_return captureError(noDisplayErrorCode, "No display available for capture");

    // Read once, before the first screenshot: moving the pointer meanwhile changes nothing.
    const QPointF mouseLocation = m_screens.mouseLocation();

    Plan plan;
    for (const ShareableWindow& window : std::as_const(content->windows)) {
        // A window with an owner must match our identifier; one without an owner counts as ours
        // only when this process has no identifier either.
        const bool isOwn = window.owningApplication
                               ? m_ownBundleIdentifier &&
                                     window.owningApplication->applicationIdentifier == *m_ownBundleIdentifier
                               : !m_ownBundleIdentifier;
        if (isOwn)
            plan.ownWindows.append(window.windowIdentifier);
    }

    QHash<quint32, QRectF> screenFrames;
    for (const ScreenDescriptor& screen : m_screens.screens())
        screenFrames.insert(screen.displayIdentifier, screen.frame); // a later duplicate wins
    // A display that the screen provider does not list falls back to its own origin, width and
    // height.
    const auto frameOf = [&screenFrames](const ShareableDisplay& display) {
        return screenFrames.value(display.displayIdentifier,
                                  QRectF(display.frame.topLeft(), QSizeF(display.width, display.height)));
    };

    QList<ShareableDisplay> displays = content->displays;
    // The partition is stable, so the other displays keep the source's order: A, B, C with the
    // pointer on C becomes C, A, B. With the pointer on none, nothing moves and the source's first
    // display leads.
    std::stable_partition(displays.begin(), displays.end(), [&](const ShareableDisplay& display) {
        return ScreenCoordinates::frameContains(frameOf(display), mouseLocation);
    });
    if (cursorScreenOnly)
        displays.resize(1);

    for (const ShareableDisplay& display : std::as_const(displays)) {
        const QRectF frame = frameOf(display);
        const QSize pixelSize = screenshotPixelSize(display.width, display.height);
        if (pixelSize.isEmpty())
            continue;
        // Both lists grow together because capturePlanned pairs them by index. If every display is
        // skipped the plan still succeeds, and capturePlanned then reports the error.
        plan.displays.append(display);
        plan.captures.append({QByteArray(), label(), ScreenCoordinates::frameContains(frame, mouseLocation),
                              static_cast<int>(frame.width()), static_cast<int>(frame.height()), frame,
                              pixelSize.width(), pixelSize.height()});
    }
    co_return plan;
}

// Reads the pointer afresh, so a plan made before or after a move can differ. The first screen
// containing the pointer decides, even when its scaled size is empty.
std::optional<CompanionScreenCapture> ScreenCapture::expectedCursorCapture() const {
    const QPointF mouseLocation = m_screens.mouseLocation();
    for (const ScreenDescriptor& screen : m_screens.screens()) {
        if (!ScreenCoordinates::frameContains(screen.frame, mouseLocation))
            continue;
        const int width = static_cast<int>(screen.frame.width());
        const int height = static_cast<int>(screen.frame.height());
        const QSize pixelSize = screenshotPixelSize(width, height);
        if (pixelSize.isEmpty())
            return std::nullopt;
        return CompanionScreenCapture{QByteArray(),      label(),           true, width, height, screen.frame,
                                      pixelSize.width(), pixelSize.height()};
    }
    return std::nullopt;
}

QCoro::Task<Result<QList<CompanionScreenCapture>>> ScreenCapture::capturePlanned(Plan plan) {
    QList<CompanionScreenCapture> captures;
    for (qsizetype index = 0; index < plan.displays.size(); ++index) {
        CompanionScreenCapture capture = plan.captures.at(index);
        const QSize pixelSize(capture.screenshotWidthInPixels, capture.screenshotHeightInPixels);
        // What the question showed (the overlay mapped, the panel's new bubble) is drawn on a turn of
        // its own before the screen is read.
        co_await yieldOnce();
        Result<QImage> image =
            co_await m_source.captureDisplay(plan.displays.at(index), plan.ownWindows, pixelSize);
        // One failed screenshot ends the call and drops the images already encoded, while a failed
        // encoding only skips its display, so the result can be shorter than the plan.
        if (!image)
            co_return image.error();
        // Encoding takes a screen's worth of milliseconds: done beside the interface, not on its thread.
        // The future is named: a temporary held across the suspension is what GCC 12 gets wrong.
        QFuture<QByteArray> encoding = QtConcurrent::run(&ScreenCapture::encodeJpeg, *std::move(image));
        capture.imageData = co_await encoding;
        if (capture.imageData.isEmpty())
            continue;
        captures.append(capture);
    }
    if (captures.isEmpty())
        co_return captureError(nothingCapturedErrorCode, "Failed to capture any screen");
    co_return captures;
}
