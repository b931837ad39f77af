#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <variant>

// One element of an application's accessibility tree. Readers subclass it; the engine only passes
// handles back to the reader that made them.
class AccessibilityElementHandle {
public:
    virtual ~AccessibilityElementHandle() = default;
};
using AccessibilityElement = std::shared_ptr<AccessibilityElementHandle>;

// The value of one attribute read, or nothing when the read failed, timed out or the element has no
// such attribute. The typed getters answer only for a value of that type.
class AccessibilityValue {
public:
    using Storage = std::variant<std::monostate, QString, double, bool, QPointF, QSizeF, AccessibilityElement,
                                 QList<AccessibilityElement>>;

    AccessibilityValue() = default;
    template <typename T>
    AccessibilityValue(T value)
        : m_storage(std::move(value)) {}

    bool isAbsent() const { return std::holds_alternative<std::monostate>(m_storage); }
    // A string attribute that exists and is not empty.
    std::optional<QString> nonEmptyString() const {
        if (const auto* text = std::get_if<QString>(&m_storage); text && !text->isEmpty())
            return *text;
        return std::nullopt;
    }
    std::optional<bool> boolean() const { return get<bool>(); }
    std::optional<double> number() const { return get<double>(); }
    std::optional<QPointF> point() const { return get<QPointF>(); }
    std::optional<QSizeF> size() const { return get<QSizeF>(); }
    AccessibilityElement element() const { return get<AccessibilityElement>().value_or(nullptr); }
    QList<AccessibilityElement> elements() const {
        return get<QList<AccessibilityElement>>().value_or(QList<AccessibilityElement>());
    }

private:
    template <typename T> std::optional<T> get() const {
        if (const auto* value = std::get_if<T>(&m_storage))
            return *value;
        return std::nullopt;
    }

    Storage m_storage;
};

// Reads other applications' accessibility trees in the vocabulary of AccessibilityVocabulary.h.
// Coordinates are top-left points: origin at the top left of the primary display, y down. Every
// read is bounded by the messaging time-out of the application the element belongs to; a read that
// fails counts as absent. Elements that are not on screen have no position and size.
class AccessibilityReader {
public:
    virtual ~AccessibilityReader() = default;

    // The application element of a process, or null when the process has none.
    virtual AccessibilityElement applicationElement(qint64 processIdentifier) = 0;
    // Bounds every later read of this element and of the elements reached from it.
    virtual void setMessagingTimeout(const AccessibilityElement& element, double seconds) = 0;
    virtual AccessibilityValue attributeValue(const AccessibilityElement& element,
                                              const QString& attribute) = 0;
    // Up to maximumCount values of an array attribute (such as the children), from index on.
    virtual QList<AccessibilityElement> attributeValues(const AccessibilityElement& element,
                                                        const QString& attribute, int index,
                                                        int maximumCount) = 0;
    // Sets a Boolean attribute; false when the element refused it or did not answer in time.
    virtual bool setAttributeValue(const AccessibilityElement& element, const QString& attribute,
                                   bool value) = 0;
    // The action names, or nothing when they cannot be read.
    virtual std::optional<QStringList> actionNames(const AccessibilityElement& element) = 0;
    // The deepest element of the application at a top-left point, or null.
    virtual AccessibilityElement elementAtPosition(const AccessibilityElement& application,
                                                   QPointF point) = 0;
    // How many reads so far waited out their messaging time-out without an answer. Such a read
    // counts as absent too, but unlike an element that has no such attribute it may be answered
    // when asked again.
    virtual int unansweredReads() const { return 0; }
};
