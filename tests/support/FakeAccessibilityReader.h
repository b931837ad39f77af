#pragma once

#include "platform/AccessibilityReader.h"
#include "platform/AccessibilityVocabulary.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QPointF>
#include <QRectF>
#include <QSet>

#include <memory>
#include <optional>

class FakeClock;

// An accessibility tree built by the test, read through the reader interface. Records what was
// asked of it. Hit tests find the deepest element whose frame holds the point, searching children
// from the last (drawn on top) to the first.
class FakeAccessibilityReader final : public AccessibilityReader {
public:
    class Node;
    using NodePtr = std::shared_ptr<Node>;

    class Node final : public AccessibilityElementHandle, public std::enable_shared_from_this<Node> {
    public:
        // A child with a role and, when given, a frame in top-left points.
        NodePtr add(const QString& role, std::optional<QRectF> frame = std::nullopt);
        Node& set(const QString& attribute, AccessibilityValue value);
        Node& setActions(std::optional<QStringList> actions);
        Node& setFrame(std::optional<QRectF> frame);

        QHash<QString, AccessibilityValue> attributes;
        std::optional<QStringList> actions = QStringList();
        QList<NodePtr> children;
        // A hit test that reaches this element answers it, whatever lies below (as some toolkits do).
        bool hitTestStopsHere = false;
        // Attributes that setAttributeValue accepts; it refuses every other.
        QSet<QString> settableAttributes;
        std::weak_ptr<Node> parent;
        std::optional<QRectF> frame;
        qint64 processIdentifier = 0;
    };

    // The application element of a process; its windows are its children.
    NodePtr addApplication(qint64 processIdentifier);
    // A window of the application (role "AXWindow").
    NodePtr addWindow(const NodePtr& application, const QRectF& frame);
    // The application's "AXMenuBar" element.
    NodePtr setMenuBar(const NodePtr& application, const QRectF& frame);

    // Every read (attribute, action names, hit test) moves this clock on by the given cost.
    void setReadCost(FakeClock* clock, double secondsPerRead);
    // A busy application: the next reads of its elements (of one attribute, when given) go
    // unanswered, each waiting out the messaging time-out set for it (on the clock of setReadCost)
    // and counting as absent.
    void setUnansweredReads(qint64 processIdentifier, int reads, const QString& attribute = {}) {
        m_unansweredReads[processIdentifier] = reads;
        m_unansweredAttributes[processIdentifier] = attribute;
    }

    AccessibilityElement applicationElement(qint64 processIdentifier) override;
    void setMessagingTimeout(const AccessibilityElement& element, double seconds) override;
    AccessibilityValue attributeValue(const AccessibilityElement& element, const QString& attribute) override;
    QList<AccessibilityElement> attributeValues(const AccessibilityElement& element, const QString& attribute,
                                                int index, int maximumCount) override;
    bool setAttributeValue(const AccessibilityElement& element, const QString& attribute,
                           bool value) override;
    std::optional<QStringList> actionNames(const AccessibilityElement& element) override;
    AccessibilityElement elementAtPosition(const AccessibilityElement& application, QPointF point) override;
    int unansweredReads() const override { return m_unansweredCount; }

    // What was asked.
    QList<QPointF> hitTestPoints;
    QHash<qint64, double> messagingTimeouts;
    QList<qint64> applicationRequests;
    // Every attempted write: process, attribute.
    QList<QPair<qint64, QString>> attributeWrites;
    int readCount = 0;

private:
    void chargeRead();
    bool goesUnanswered(const Node* node, const QString& attribute = {});

    QHash<qint64, NodePtr> m_applications;
    QHash<qint64, NodePtr> m_menuBars;
    QHash<qint64, int> m_unansweredReads;
    QHash<qint64, QString> m_unansweredAttributes;
    int m_unansweredCount = 0;
    FakeClock* m_clock = nullptr;
    double m_secondsPerRead = 0;
};
