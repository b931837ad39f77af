#pragma once

#include "AtspiPopupOwners.h"
#include "GLibHandles.h"
#include "platform/AccessibilityReader.h"

#include <QPointF>
#include <QRectF>
#include <QSet>

#include <atspi/atspi.h>

#include <functional>

// The accessibility reader over AT-SPI (libatspi), in the AX vocabulary of the platform layer (the
// mapping is AtspiVocabulary's). Runs on the helper's GLib main loop; not thread-safe.
class AtspiAccessibilityReader final : public AccessibilityReader {
public:
    // Answers whether a top-level window of a process, at a frame in root coordinates, is minimized
    // even though its toolkit does not say so.
    using MinimizedWindowTest = std::function<bool(qint64 processIdentifier, const QRectF& rootFrame)>;

    explicit AtspiAccessibilityReader(MinimizedWindowTest minimizedWindowTest = {});

    // Root coordinates of the primary display's top-left corner: frames are reported relative to it.
    void setRootOrigin(QPointF origin) { m_origin = origin; }

    AccessibilityElement applicationElement(qint64 processIdentifier) override;
    void setMessagingTimeout(const AccessibilityElement& element, double seconds) override;
    AccessibilityValue attributeValue(const AccessibilityElement& element, const QString& attribute) override;
    QList<AccessibilityElement> attributeValues(const AccessibilityElement& element, const QString& attribute,
                                                int index, int maximumCount) override;
    // Only "AXEnhancedUserInterface" set to true, on any element: see requestFullTree().
    bool setAttributeValue(const AccessibilityElement& element, const QString& attribute,
                           bool value) override;
    std::optional<QStringList> actionNames(const AccessibilityElement& element) override;
    AccessibilityElement elementAtPosition(const AccessibilityElement& application, QPointF point) override;

private:
    class Element;

    AccessibilityElement wrap(AtspiAccessible* owned, int timeoutMilliseconds) const;
    void useTimeoutOf(const Element& element);
    QString roleName(Element& element);
    QSet<QString> states(Element& element);
    std::optional<QRectF> rootFrame(Element& element);
    std::optional<QStringList> rawActionNames(Element& element);
    QString axRole(Element& element);
    bool opensPopup(Element& element);
    AccessibilityValue value(Element& element);
    bool isSelected(Element& element);
    bool isMinimized(Element& element);
    QList<AccessibilityElement> children(Element& element, int index, int maximumCount);
    AccessibilityElement parent(Element& element);
    std::optional<QString> placeholder(Element& element);
    std::optional<QString> textContent(Element& element);
    bool requestFullTree(Element& element);

    MinimizedWindowTest m_minimizedWindowTest;
    AtspiPopupOwners m_popupOwners;
    QPointF m_origin;
    int m_activeTimeout = -1;
};
