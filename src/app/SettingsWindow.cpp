#include "app/SettingsWindow.h"

#include "app/SettingsPalette.h"
#include "app/SettingsShapes.h"
#include "app/SettingsWindowManager.h"
#include "app/WindowResizeGrip.h"
#include "app/WindowTrafficLights.h"
#include "interface/TranslucentWindowShape.h"
#include "shared/DefaultsKeys.h"
#include "shared/Language.h"
#include "shared/UserDefaults.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

SettingsWindow::SettingsWindow(UserDefaults& defaults, WindowShapeSystem* shapes, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
    , m_defaults(defaults)
    , m_trafficLights(new WindowTrafficLights(this))
    , m_shape(new TranslucentWindowShape(*this, shapes, TranslucentWindowShape::Input::wholeWindow)) {
    setAttribute(Qt::WA_TranslucentBackground);
    m_shape->setDrawnRegion(
        [this] {
            return QRegion(SettingsShapes::roundedRect(QRectF(rect()), currentCornerRadius())
                               .toFillPolygon()
                               .toPolygon());
        },
        [this] {
            QColor backdrop = backgroundColor();
            backdrop.setAlpha(255);
            return backdrop;
        });
    setWindowTitle(QStringLiteral("Glimmerbay"));
    setPalette(SettingsPalette::darkAppearance());

    for (const Qt::Edges edges :
         {Qt::Edges(Qt::LeftEdge), Qt::Edges(Qt::RightEdge), Qt::Edges(Qt::TopEdge),
          Qt::Edges(Qt::BottomEdge), Qt::TopEdge | Qt::LeftEdge, Qt::TopEdge | Qt::RightEdge,
          Qt::BottomEdge | Qt::LeftEdge, Qt::BottomEdge | Qt::RightEdge})
        m_grips.append(new WindowResizeGrip(edges, this));

    connect(m_trafficLights, &WindowTrafficLights::closeRequested, this, &QWidget::close);
    connect(m_trafficLights, &WindowTrafficLights::minimizeRequested, this, &SettingsWindow::minimize);
    connect(m_trafficLights, &WindowTrafficLights::zoomRequested, this, &SettingsWindow::toggleZoom);
    connect(&m_defaults, &UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key == DefaultsKeys::appLanguagePreference)
            updateAccessibleNames();
    });
    updateAccessibleNames();
    placeOverlays();
}

SettingsWindow::~SettingsWindow() = default;

void SettingsWindow::setContent(QWidget* content) {
    delete m_content;
    m_content = content;
    if (content) {
        content->setParent(this);
        content->setGeometry(rect());
        content->show();
    }
    placeOverlays();
}

void SettingsWindow::setTrafficLightInsets(WindowTrafficLightInsets insets) {
    m_insets = insets;
    placeOverlays();
}

void SettingsWindow::placeOverlays() {
    // Above the content: the buttons at their insets, and the grips along the edges.
    m_trafficLights->move(m_insets.left, m_insets.top);
    m_trafficLights->raise();
    const bool resizable = !(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen));
    for (WindowResizeGrip* grip : std::as_const(m_grips)) {
        grip->place();
        grip->setVisible(resizable);
    }
}

void SettingsWindow::updateAccessibleNames() {
    m_trafficLights->closeButton()->setAccessibleName(
        localized(m_defaults, QStringLiteral("닫기"), QStringLiteral("Close")));
    m_trafficLights->minimizeButton()->setAccessibleName(
        localized(m_defaults, QStringLiteral("최소화"), QStringLiteral("Minimize")));
    m_trafficLights->zoomButton()->setAccessibleName(
        localized(m_defaults, QStringLiteral("확대/축소"), QStringLiteral("Zoom")));
}

void SettingsWindow::toggleZoom() {
    if (isMaximized())
        showNormal();
    else
        showMaximized();
}

QColor SettingsWindow::backgroundColor() const {
    // Nearly opaque: without a blur behind it, more translucency lets the text of the window behind
    // show through our own.
    return isActiveWindow() ? QColor(0x1E, 0x1E, 0x20, 250) : QColor(0x22, 0x22, 0x24, 252);
}

void SettingsWindow::minimize() {
    // With the tray icon alone there is no taskbar entry to bring a minimised window back from.
    if (!storedAppVisibilityShowsDockIcon(m_defaults)) {
        close();
        return;
    }
    showMinimized();
}

qreal SettingsWindow::currentCornerRadius() const {
    return (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) ? 0 : cornerRadius;
}

void SettingsWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    m_shape->paintBackdrop(painter);
    // The faint light rim that dark windows have.
    SettingsShapes::fillAndOutline(painter, QRectF(rect()), currentCornerRadius(), backgroundColor(),
                                   QColor(255, 255, 255, 28));
}

void SettingsWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_content)
        m_content->setGeometry(rect());
    placeOverlays();
}

void SettingsWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) {
        placeOverlays();
        // Minimised some other way (a window-manager key) while only the tray icon is shown.
        if ((windowState() & Qt::WindowMinimized) && !storedAppVisibilityShowsDockIcon(m_defaults)) {
            QTimer::singleShot(0, this, [this] {
                if (!(windowState() & Qt::WindowMinimized))
                    return;
                setWindowState(windowState() & ~Qt::WindowMinimized);
                close();
            });
        }
    }
    if (event->type() == QEvent::ActivationChange)
        update();
}

void SettingsWindow::mousePressEvent(QMouseEvent* event) {
    // Presses that no control takes move the window, once the pointer has travelled with the button
    // held. The window follows the pointer itself rather than handing the move to the window manager:
    // a move handed over after a quick tap was already released would follow the pointer until the
    // next click, and one handed over after the threshold would lag behind the pointer.
    if (event->button() == Qt::LeftButton && !isMaximized()) {
        m_move = Move{event->globalPosition().toPoint(), pos(), false};
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void SettingsWindow::mouseMoveEvent(QMouseEvent* event) {
    if (!m_move || !(event->buttons() & Qt::LeftButton)) {
        m_move.reset();
        QWidget::mouseMoveEvent(event);
        return;
    }
    const QPoint travelled = event->globalPosition().toPoint() - m_move->pressPosition;
    if (!m_move->started && travelled.manhattanLength() < QApplication::startDragDistance())
        return;
    m_move->started = true;
    move(m_move->windowPosition + travelled);
    event->accept();
}

void SettingsWindow::mouseReleaseEvent(QMouseEvent* event) {
    m_move.reset();
    QWidget::mouseReleaseEvent(event);
}
