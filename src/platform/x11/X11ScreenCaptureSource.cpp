#include "platform/x11/X11ScreenCaptureSource.h"

#include "platform/qt/QtDesktopGeometry.h"

#include <QGuiApplication>
#include <QScreen>

#include <utility>

namespace {

Error captureError(int code, const QString& description) {
    return {QString::fromLatin1(ScreenCaptureSource::errorDomain), code, description};
}

const QScreen* screenWithIdentifier(quint32 identifier) {
    for (const QScreen* screen : QGuiApplication::screens()) {
        if (QtDesktopGeometry::displayIdentifier(screen) == identifier)
            return screen;
    }
    return nullptr;
}

} // namespace

X11ScreenCaptureSource::X11ScreenCaptureSource(std::shared_ptr<X11Connection> connection,
                                               QString ownApplicationIdentifier)
    : m_connection(std::move(connection))
    , m_windows(*m_connection, std::move(ownApplicationIdentifier))
    , m_renderer(*m_connection) {}

bool X11ScreenCaptureSource::preflightAccess() const {
    return m_connection->isConnected() && m_renderer.isAvailable() && !QGuiApplication::screens().isEmpty();
}

bool X11ScreenCaptureSource::requestAccess() {
    return preflightAccess();
}

QCoro::Task<Result<ShareableContent>> X11ScreenCaptureSource::shareableContent() {
    if (!preflightAccess())
        co_return captureError(-1, QStringLiteral("Screen capture is not available in this session"));
    ShareableContent content;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect geometry = screen->geometry();
        content.displays.append({QtDesktopGeometry::displayIdentifier(screen),
                                 QtDesktopGeometry::topLeftFromQt(QRectF(geometry)), geometry.width(),
                                 geometry.height()});
    }
    m_listedWindows = m_windows.viewableWindows();
    m_listedAt.start();
    for (const X11TopLevelWindow& window : std::as_const(m_listedWindows)) {
        if (!window.isInputOutput)
            continue;
        content.windows.append({window.client, X11TopLevelWindows::topLeftPoints(window.nativeGeometry),
                                m_windows.owningApplication(window)});
    }
    co_return content;
}

QCoro::Task<Result<QImage>> X11ScreenCaptureSource::captureDisplay(ShareableDisplay display,
                                                                   QList<quint32> excludedWindows,
                                                                   QSize pixelSize) {
    co_return capture(display, excludedWindows, pixelSize);
}

Result<QImage> X11ScreenCaptureSource::capture(const ShareableDisplay& display,
                                               const QList<quint32>& excludedWindows, QSize pixelSize) {
    if (!preflightAccess())
        return captureError(-1, QStringLiteral("Screen capture is not available in this session"));
    if (pixelSize.isEmpty())
        return captureError(
            -4, QStringLiteral("Invalid image size %1x%2").arg(pixelSize.width()).arg(pixelSize.height()));
    const QScreen* screen = screenWithIdentifier(display.displayIdentifier);
    const QRect area = screen ? QtDesktopGeometry::nativeGeometry(screen)
                              : QtDesktopGeometry::qtFromTopLeft(display.frame).toAlignedRect();

    const QList<X11TopLevelWindow> windows = windowsForCapture();
    // A window is left out together with the window-manager frame around it.
    QSet<xcb_window_t> skippedFrames;
    for (const X11TopLevelWindow& window : windows) {
        if (excludedWindows.contains(window.client) || excludedWindows.contains(window.frame))
            skippedFrames.insert(window.frame);
    }
    return m_renderer.render(area, windows, skippedFrames, pixelSize);
}

QList<X11TopLevelWindow> X11ScreenCaptureSource::windowsForCapture() {
    // Past this the arrangement may have changed; a capture long after its content reads it afresh.
    constexpr qint64 listFreshnessMilliseconds = 250;
    if (m_listedAt.isValid() && m_listedAt.elapsed() <= listFreshnessMilliseconds)
        return m_listedWindows;
    return m_windows.viewableWindows();
}
