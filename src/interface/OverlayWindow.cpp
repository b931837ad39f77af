/*
 * Covers one screen with a translucent window that takes neither focus nor mouse input and hosts a
 * single content view. The view's painted region serves as the window's shape, and its recently
 * drawn region is offered to the window system. Paint events of the view restart a timer; once
 * painting has paused, blank pages of the backing store are given back, and m_hasGivenBackMemory
 * remembers it until the memory is prepared or the window is shown again.
 */
#include "interface/OverlayWindow.h"

#include "interface/BlueCursorView.h"
#include "interface/TranslucentWindowShape.h"
#include "platform/ImagePages.h"
#include "platform/OverlayWindowSystem.h"
#include "platform/qt/QtDesktopGeometry.h"

#include <QBackingStore>
#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QWindow>

namespace {
constexpr int stillDrawingMs = 1000;
}

OverlayWindow::OverlayWindow(const ScreenDescriptor& screen, OverlayWindowSystem& windowSystem)
    : QWidget(nullptr, windowSystem.overlayWindowFlags())
    , m_screen(screen)
    , m_windowSystem(windowSystem) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_X11DoNotAcceptFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setWindowTitle(QStringLiteral("Glimmerbay overlay"));

    // Rounds outwards, so a frame with fractional edges is still covered completely.
    const QRect geometry = QtDesktopGeometry::qtFromGlobal(screen.frame).toAlignedRect();
    setGeometry(geometry);
    // Forces the native window into being, because windowHandle() is null until then and is
    // dereferenced below.
    winId();
    // The window belongs to the screen with exactly this frame, so that it takes that screen's scale.
    for (QScreen* candidate : QGuiApplication::screens()) {
        if (QtDesktopGeometry::globalFromQt(QRectF(candidate->geometry())) == screen.frame) {
            windowHandle()->setScreen(candidate);
            move(geometry.topLeft());
            break;
        }
    }
    m_windowSystem.configureOverlayWindow(*windowHandle());
    m_shape = new TranslucentWindowShape(*this, &m_windowSystem, TranslucentWindowShape::Input::wholeWindow);
    m_shape->setDrawnRegion([this] { return m_contentView ? m_contentView->paintedRegion() : QRegion(); },
                            {});
    connect(m_shape, &TranslucentWindowShape::compositingChanged, this, &OverlayWindow::followCompositor);
    // A capture that leaves the overlay out repaints only around the cursor and its bubble.
    m_windowSystem.setDrawnRegionSource(
        *windowHandle(), [this] { return m_contentView ? m_contentView->recentlyDrawnRegion() : QRegion(); });
    m_stillDrawing.setSingleShot(true);
    m_stillDrawing.setInterval(stillDrawingMs);
    connect(&m_stillDrawing, &QTimer::timeout, this, &OverlayWindow::releaseBlankMemory);
}

bool OverlayWindow::usesVisibleRegion() const {
    return !m_shape->isCompositing();
}

void OverlayWindow::followCompositor() {
    if (m_contentView)
        m_contentView->setOpaqueShapeMode(usesVisibleRegion());
}

OverlayWindow::~OverlayWindow() {
    // The registered callback captures this and must not outlive the window.
    if (windowHandle())
        m_windowSystem.setDrawnRegionSource(*windowHandle(), {});
}

void OverlayWindow::setContentView(BlueCursorView* view) {
    // The former view is deleted here, so passing the view that is already set would leave a
    // dangling pointer in the lines below.
    removeContentView();
    m_contentView = view;
    view->setParent(this);
    view->setGeometry(rect());
    // An alpha set before there was any content is made up for here.
    view->setWindowAlpha(m_alphaValue);
    // The region it paints is the window's shape while no compositor blends the window.
    connect(view, &BlueCursorView::paintedRegionChanged, m_shape, &TranslucentWindowShape::refresh);
    view->setOpaqueShapeMode(usesVisibleRegion());
    view->installEventFilter(this);
    view->show();
}

void OverlayWindow::removeContentView() {
    delete m_contentView.data();
    m_contentView = nullptr;
}

void OverlayWindow::prepareMemory() {
    QBackingStore* store = backingStore();
    if (!store)
        return;
    // No drawing is needed: opening and closing a paint over the whole area is enough. Without a
    // backing store the flag keeps its value.
    store->resize(size());
    // A translucent window's paint clears what it repaints, which touches every page.
    store->beginPaint(QRegion(rect()));
    store->endPaint();
    m_hasGivenBackMemory = false;
}

void OverlayWindow::releaseBlankMemory() {
    QBackingStore* store = backingStore();
    QPaintDevice* device = store ? store->paintDevice() : nullptr;
    // The device type is checked before the cast, as only a raster store is backed by a QImage.
    // The flag is set only if something was really released.
    if (device && device->devType() == QInternal::Image &&
        ImagePages::releaseBlank(*static_cast<const QImage*>(device)) > 0)
        m_hasGivenBackMemory = true;
}

void OverlayWindow::orderFrontRegardless() {
    // Shown, the window is painted whole, which touches every page.
    m_hasGivenBackMemory = false;
    show();
    m_windowSystem.raiseOverlayWindow(*windowHandle());
}

void OverlayWindow::orderOut() {
    hide();
}

void OverlayWindow::setAlphaValue(double alpha) {
    m_alphaValue = alpha;
    if (m_contentView)
        m_contentView->setWindowAlpha(alpha);
}

bool OverlayWindow::eventFilter(QObject* watched, QEvent* event) {
    // Only the content view is watched.
    if (event->type() == QEvent::Paint)
        m_stillDrawing.start();
    return QWidget::eventFilter(watched, event);
}

void OverlayWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_contentView)
        m_contentView->setGeometry(rect());
}
