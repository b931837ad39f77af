#pragma once

#include "AtspiAccessibilityReader.h"
#include "AtspiObjectNames.h"

#include <QHash>
#include <QPointF>
#include <QRectF>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <chrono>
#include <limits>
#include <optional>
#include <vector>

// GTK 4 names a widget without a label after its class: no name for a person.
inline bool isToolkitClassName(const QString& text) {
    static const QRegularExpression className(QStringLiteral("^(Gtk|Adw|Gdk)[A-Z][A-Za-z]*$"));
    return className.match(text).hasMatch();
}

// Enough for any name (names are cut to 40 characters), without reading a whole document.
inline constexpr int atspiTextReadLimit = 1024;

// What the walk will read of an element on screen besides its extents, by its role, states and name.
AtspiBatchCalls::Wanted wantedOf(const AtspiBatchCalls::RoleAndStates& basics, bool classNamesAreNoName);
// A menu bar item is open while one of its first few children is a menu on screen.
inline constexpr int menuChildrenLooked = 4;
// How many of an element's children are read ahead of the walk. A menu's items show only while it is
// open, and the application then says they show: of the others (hundreds in a word processor's menu
// bar) only those that tell whether it is open.
inline int childrenReadAhead(const AtspiBatchCalls::RoleAndStates& basics) {
    return basics.roleName == QLatin1String("menu") ? menuChildrenLooked : std::numeric_limits<int>::max();
}

// The error slot of one blocking libatspi call on an element's behalf: the call is bounded by the
// element's messaging time-out, and one that fails only after waiting that out counts as unanswered
// (an application busy or still starting, not one that refused).
class AtspiAccessibilityReader::BlockingCall {
public:
    BlockingCall(AtspiAccessibilityReader& reader, const Element& element);
    ~BlockingCall();
    BlockingCall(const BlockingCall&) = delete;
    BlockingCall& operator=(const BlockingCall&) = delete;

    GError** out() { return m_error.out(); }
    bool failed() const { return m_error.failed() || m_failedWithoutError; }
    // For the calls that report no error: the call gave nothing.
    void setFailed() { m_failedWithoutError = true; }
    bool unanswered() const;

private:
    AtspiAccessibilityReader& m_reader;
    std::chrono::steady_clock::time_point m_started;
    int m_timeoutMilliseconds;
    GErrorSlot m_error;
    bool m_failedWithoutError = false;
};

struct AtspiAccessibilityReader::StackedAccessibleWindow {
    AccessibilityElement element;
    // Index in the window stack, or -1 when no window on screen matches.
    int stackIndex = -1;
};

struct AtspiAccessibilityReader::PopupContents {
    // The menus' on-screen elements inside the popup, with their root frames.
    QList<std::pair<AccessibilityElement, QRectF>> inside;
    // The menu whose items the popup shows, presented as the popup's window.
    AccessibilityElement menu;
};

class AtspiAccessibilityReader::Element final : public AccessibilityElementHandle {
public:
    Element(AtspiAccessible* owned, int timeout)
        : accessible(owned)
        , timeoutMilliseconds(timeout) {}

    GObjectPtr<AtspiAccessible> accessible;
    int timeoutMilliseconds;
    // Application elements: the process, and their windows topmost first once read.
    qint64 processIdentifier = 0;
    std::optional<QList<StackedAccessibleWindow>> windows;
    // GTK 4 reports extents relative to the element's window and marks only the window "showing":
    // its controls are on screen when "visible" inside a shown window whose place is known.
    bool windowRelative = false;
    std::optional<QPointF> windowOrigin;
    bool visibleCounts = false;
    // Elements of GTK 3 applications, whose popovers name the element they open from.
    bool popoversByRelation = false;
    // A menu standing for the popup window that shows its items: the popup's root frame.
    std::optional<QRectF> popupFrame;
    // Root pixels per unit of the extents, for toolkits that scale themselves (QT_SCALE_FACTOR,
    // GDK_SCALE): known once the element's window is matched on screen.
    qreal scale = 1;
    // Root pixels added to the scaled extents, where the toolkit places a part of the window from
    // another origin (AccessibilityFrameSpaces).
    QPointF shift;
    // LibreOffice: a child at its holder's size but elsewhere is put back on its holder.
    bool reanchorsChildren = false;
    // At the top of a part placed in units or from an origin of its own: how its holder is placed,
    // which its parent takes back.
    std::optional<Placement> holderPlacement;
    // Read at most once per handle; handles live for one request.
    std::optional<QString> roleName;
    std::optional<QString> name;
    std::optional<QString> description;
    std::optional<QSet<QString>> states;
    std::optional<std::optional<QRectF>> rootFrame;
    std::optional<std::optional<QRectF>> extents;
    // Children asked for with the element's extents, one reference each.
    std::optional<AtspiAccessibleList> prefetchedChildren;
    std::optional<std::optional<QStringList>> rawActions;
    std::optional<QString> axRole;
    // The role of the element whose children list held this one.
    std::optional<QString> parentRoleName;
    // Read in advance with the extents, where the walk will want them.
    std::optional<std::optional<QString>> text;
    std::optional<std::optional<QHash<QString, QString>>> attributes;
};
