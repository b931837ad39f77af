#include "platform/x11/X11ScreenCaptureSource.h"

#include "platform/ProcessHeap.h"
#include "platform/qt/QtDesktopGeometry.h"
#include "platform/x11/X11OverlayWindowSystem.h"

#include <QCoroFuture>
#include <QGuiApplication>
#include <QScreen>
#include <QtConcurrent/QtConcurrentRun>

#include <utility>

namespace {

constexpr std::chrono::seconds memoryReleaseDelay{5};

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
                                               QString ownApplicationIdentifier,
                                               const X11OverlayWindowSystem* overlayWindows)
    : m_connection(std::move(connection))
    , m_overlayWindows(overlayWindows)
    , m_windows(*m_connection, std::move(ownApplicationIdentifier))
    , m_renderer(*m_connection) {
    m_thread.setMaxThreadCount(1);
    m_memoryRelease.setSingleShot(true);
    m_memoryRelease.setInterval(memoryReleaseDelay);
    QObject::connect(&m_memoryRelease, &QTimer::timeout, &m_memoryRelease, [this] {
        m_thread.start([this] {
            m_renderer.releaseMemory();
            // The frames, scaled images and JPEGs of the captures were freed to the heap, which keeps
            // their pages unless asked to give them back.
            ProcessHeap::releaseFreedMemory();
        });
    });
    if (!m_connection->isConnected())
        return;
    m_connection->watchProperties({m_connection->atom("_NET_CLIENT_LIST"), m_connection->atom("_NET_WM_PID"),
                                   m_connection->atom("_NET_WM_WINDOW_TYPE"),
                                   m_connection->atom("_NET_WM_WINDOW_OPACITY"),
                                   m_connection->atom("_GTK_APPLICATION_ID"), XCB_ATOM_WM_CLASS});
    m_connection->watchRoot();
}

X11ScreenCaptureSource::~X11ScreenCaptureSource() {
    // What runs there uses the members below.
    m_thread.waitForDone();
}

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
    // The future is named: a temporary held across the suspension is what GCC 12 gets wrong.
    QFuture<QList<ShareableWindow>> listing = QtConcurrent::run(&m_thread, [this] { return listContent(); });
    content.windows = co_await listing;
    co_return content;
}

QList<ShareableWindow> X11ScreenCaptureSource::listContent() {
    // Every change made before this call counts.
    m_connection->sync();
    if (!listIsCurrent())
        listWindows();
    m_contentFrames.emplace();
    for (const X11TopLevelWindow& window : std::as_const(m_listedWindows))
        m_contentFrames->insert(window.frame);
    QList<ShareableWindow> windows;
    for (const X11TopLevelWindow& window : std::as_const(m_listedWindows)) {
        if (!window.isInputOutput)
            continue;
        windows.append({window.client, X11TopLevelWindows::topLeftPoints(window.nativeGeometry),
                        m_windows.owningApplication(window)});
    }
    return windows;
}

void X11ScreenCaptureSource::prepareForCapture() {
    if (!preflightAccess())
        return;
    QSize largest;
    for (const QScreen* screen : QGuiApplication::screens())
        largest = largest.expandedTo(QtDesktopGeometry::nativeGeometry(screen).size());
    m_thread.start([this, largest] { m_renderer.prepareMemory(largest); });
    m_memoryRelease.start();
}

QCoro::Task<Result<QImage>> X11ScreenCaptureSource::captureDisplay(ShareableDisplay display,
                                                                   QList<quint32> excludedWindows,
                                                                   QSize pixelSize) {
    if (!preflightAccess())
        co_return captureError(-1, QStringLiteral("Screen capture is not available in this session"));
    if (pixelSize.isEmpty())
        co_return captureError(
            -4, QStringLiteral("Invalid image size %1x%2").arg(pixelSize.width()).arg(pixelSize.height()));
    const QScreen* screen = screenWithIdentifier(display.displayIdentifier);
    Request request{screen ? QtDesktopGeometry::nativeGeometry(screen)
                           : QtDesktopGeometry::qtFromTopLeft(display.frame).toAlignedRect(),
                    std::move(excludedWindows),
                    m_overlayWindows ? m_overlayWindows->drawnRegions() : QHash<xcb_window_t, QRegion>(),
                    pixelSize};
    // The future is named: a temporary held across the suspension is what GCC 12 gets wrong.
    QFuture<Result<QImage>> capturing =
        QtConcurrent::run(&m_thread, [this, request = std::move(request)] { return capture(request); });
    // The source may be gone when the capture's end is delivered (the application quitting meanwhile).
    const std::weak_ptr<const bool> alive = m_alive;
    Result<QImage> image = co_await capturing;
    if (!alive.expired())
        m_memoryRelease.start();
    co_return image;
}

Result<QImage> X11ScreenCaptureSource::capture(const Request& request) {
    // The list may be stale by events not yet read; the read below answers after every change made
    // before it, so a change seen then means it is painted again from a fresh list.
    if (!listIsCurrent())
        listWindows();
    const auto render = [&] {
        // A window is left out together with the window-manager frame around it; so is a window of
        // ours that appeared after the caller chose what to leave out.
        X11CompositeRenderer::SkippedFrames skippedFrames;
        for (const X11TopLevelWindow& window : std::as_const(m_listedWindows)) {
            const bool isNewOwn =
                m_contentFrames && !m_contentFrames->contains(window.frame) && m_windows.isOwn(window);
            if (!request.excludedWindows.contains(window.client) &&
                !request.excludedWindows.contains(window.frame) && !isNewOwn)
                continue;
            // An overlay window has no frame around it: it is the root's child itself.
            std::optional<QRegion> drawn;
            const auto overlay = request.overlayRegions.constFind(window.client);
            if (window.frame == window.client && overlay != request.overlayRegions.cend())
                drawn = overlay->translated(window.nativeGeometry.topLeft());
            skippedFrames.insert(window.frame, drawn);
        }
        return m_renderer.render(request.area, m_listedWindows, skippedFrames, request.pixelSize);
    };
    Result<QImage> image = render();
    if (listIsCurrent())
        return image;
    listWindows();
    return render();
}

bool X11ScreenCaptureSource::listIsCurrent() {
    return m_hasList && m_connection->changeCount() == m_listedAtChange;
}

void X11ScreenCaptureSource::listWindows() {
    // Counted before asking: a change that lands while the list is read makes the next look read it again.
    m_listedAtChange = m_connection->changeCount();
    m_listedWindows = m_windows.viewableWindows();
    m_hasList = true;
    // Changes of the properties read come as events from now on.
    xcb_connection_t* c = m_connection->connection();
    const quint32 mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    for (const X11TopLevelWindow& window : std::as_const(m_listedWindows)) {
        xcb_change_window_attributes(c, window.frame, XCB_CW_EVENT_MASK, &mask);
        if (window.client != window.frame)
            xcb_change_window_attributes(c, window.client, XCB_CW_EVENT_MASK, &mask);
    }
    xcb_flush(c);
}
