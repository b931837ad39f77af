/*
 * Serves accessibility reads from a tree of nodes that the test builds with addApplication(),
 * addWindow() and Node::add(). A read is first charged to the fake clock, then may be swallowed as
 * unanswered, and only then looks at the node. Time-outs and unanswered reads are kept per process
 * identifier, which children take from their parent, so they apply to a whole application.
 * Elements handed out are the nodes themselves, cast back on the next call, so only elements of
 * this reader may be passed in.
 */
#include "FakeAccessibilityReader.h"

#include "FakeClock.h"
#include "shared/ScreenCoordinates.h"

using NodePtr = FakeAccessibilityReader::NodePtr;

NodePtr FakeAccessibilityReader::Node::add(const QString& role, std::optional<QRectF> childFrame) {
    auto child = std::make_shared<Node>();
    child->attributes.insert(AX::role, role);
    child->frame = childFrame;
    // The link upwards is weak because the parent owns the child; a strong one would form a cycle
    // and keep both alive. It needs the parent to be held by a shared pointer, as nodes from
    // addApplication() and add() are.
    child->parent = weak_from_this();
    child->processIdentifier = processIdentifier;
    children.append(child);
    return child;
}

FakeAccessibilityReader::Node& FakeAccessibilityReader::Node::set(const QString& attribute,
                                                                  AccessibilityValue value) {
    attributes.insert(attribute, std::move(value));
    return *this;
}

FakeAccessibilityReader::Node&
FakeAccessibilityReader::Node::setActions(std::optional<QStringList> newActions) {
    actions = std::move(newActions);
    return *this;
}

FakeAccessibilityReader::Node& FakeAccessibilityReader::Node::setFrame(std::optional<QRectF> newFrame) {
    frame = newFrame;
    return *this;
}

// A second call with the same process identifier replaces the earlier application in lookups.
NodePtr FakeAccessibilityReader::addApplication(qint64 processIdentifier) {
    auto application = std::make_shared<Node>();
    application->attributes.insert(AX::role, QStringLiteral("AXApplication"));
    application->processIdentifier = processIdentifier;
    m_applications.insert(processIdentifier, application);
    return application;
}

NodePtr FakeAccessibilityReader::addWindow(const NodePtr& application, const QRectF& frame) {
    return application->add(QStringLiteral("AXWindow"), frame);
}

NodePtr FakeAccessibilityReader::setMenuBar(const NodePtr& application, const QRectF& frame) {
    // Built by hand rather than with add(), so that the menu bar is not among the application's
    // children. It therefore stays out of child and window lists and out of hit tests, and is
    // reached through the menu bar attribute alone.
    auto menuBar = std::make_shared<Node>();
    menuBar->attributes.insert(AX::role, QStringLiteral("AXMenuBar"));
    menuBar->frame = frame;
    menuBar->parent = application;
    menuBar->processIdentifier = application->processIdentifier;
    m_menuBars.insert(application->processIdentifier, menuBar);
    return menuBar;
}

void FakeAccessibilityReader::setReadCost(FakeClock* clock, double secondsPerRead) {
    m_clock = clock;
    m_secondsPerRead = secondsPerRead;
}

// The count goes up even when no clock or cost is set; only the passing of time depends on them.
void FakeAccessibilityReader::chargeRead() {
    ++readCount;
    if (m_clock && m_secondsPerRead > 0)
        m_clock->advanceSeconds(m_secondsPerRead);
}

// Decides whether this read is lost, and if so uses up one of the scripted losses. With two losses
// set for the children attribute and a time-out of 0.25 s, a role read is answered and leaves both
// in place, the next two children reads each move the clock by 0.25 s and come back absent, and
// the third is answered.
bool FakeAccessibilityReader::goesUnanswered(const Node* node, const QString& attribute) {
    if (!node || m_unansweredReads.value(node->processIdentifier) <= 0)
        return false;
    // An empty name lets the loss hit any read. A named one never hits writes or action names,
    // since those pass no attribute here.
    if (const QString only = m_unansweredAttributes.value(node->processIdentifier);
        !only.isEmpty() && only != attribute)
        return false;
    --m_unansweredReads[node->processIdentifier];
    ++m_unansweredCount;
    // A process with no time-out set waits 0 seconds.
    if (m_clock)
        m_clock->advanceSeconds(messagingTimeouts.value(node->processIdentifier));
    return true;
}

// Looking up an application is recorded but costs no read; an unknown process gives a null
// element.
AccessibilityElement FakeAccessibilityReader::applicationElement(qint64 processIdentifier) {
    applicationRequests.append(processIdentifier);
    return m_applications.value(processIdentifier);
}

bool FakeAccessibilityReader::setAttributeValue(const AccessibilityElement& element, const QString& attribute,
                                                bool value) {
    // A write is charged like a read and can go unanswered like one.
    chargeRead();
    auto* node = static_cast<Node*>(element.get());
    if (!node || goesUnanswered(node))
        return false;
    // Recorded before the settable check, so a refused write is listed as well.
    attributeWrites.append({node->processIdentifier, attribute});
    if (!node->settableAttributes.contains(attribute))
        return false;
    node->attributes.insert(attribute, value);
    return true;
}

// Stored under the process, so setting it through one element covers all elements of that
// application; the latest value wins.
void FakeAccessibilityReader::setMessagingTimeout(const AccessibilityElement& element, double seconds) {
    if (const auto* node = static_cast<const Node*>(element.get()))
        messagingTimeouts.insert(node->processIdentifier, seconds);
}

AccessibilityValue FakeAccessibilityReader::attributeValue(const AccessibilityElement& element,
                                                           const QString& attribute) {
    // The cost comes on top of any time-out: at 0.01 s a read and a 0.25 s time-out, an unanswered
    // read moves the clock by 0.26 s.
    chargeRead();
    auto* node = static_cast<Node*>(element.get());
    if (!node || goesUnanswered(node, attribute))
        return {};
    // Position and size come from the frame, so values stored for them with set() are not read. A
    // node without a frame has neither.
    if (attribute == AX::position)
        return node->frame ? AccessibilityValue(node->frame->topLeft()) : AccessibilityValue();
    if (attribute == AX::size)
        return node->frame ? AccessibilityValue(node->frame->size()) : AccessibilityValue();
    // Windows are answered this way only for a registered application, and the list holds all of
    // its children whatever their role. On other nodes the attribute falls through to the stored
    // values.
    if (attribute == AX::children ||
        (attribute == AX::windows && m_applications.value(node->processIdentifier).get() == node)) {
        QList<AccessibilityElement> elements(node->children.cbegin(), node->children.cend());
        return elements;
    }
    if (attribute == AX::menuBar && m_applications.value(node->processIdentifier).get() == node) {
        if (NodePtr menuBar = m_menuBars.value(node->processIdentifier))
            return AccessibilityElement(menuBar);
        return {};
    }
    if (attribute == AX::parent) {
        // An application has no parent, and a parent that has been destroyed also reads as absent.
        if (NodePtr up = node->parent.lock())
            return AccessibilityElement(up);
        return {};
    }
    return node->attributes.value(attribute);
}

QList<AccessibilityElement> FakeAccessibilityReader::attributeValues(const AccessibilityElement& element,
                                                                     const QString& attribute, int index,
                                                                     int maximumCount) {
    // Fetches the whole list as one read and cuts the range out afterwards, so even a range that
    // yields nothing costs a read. Of 5 children, index 3 with a maximum of 10 gives the last 2,
    // and index 5 gives none.
    const QList<AccessibilityElement> all = attributeValue(element, attribute).elements();
    if (index < 0 || maximumCount <= 0 || index >= all.size())
        return {};
    return all.mid(index, maximumCount);
}

std::optional<QStringList> FakeAccessibilityReader::actionNames(const AccessibilityElement& element) {
    chargeRead();
    const auto* node = static_cast<const Node*>(element.get());
    if (!node || goesUnanswered(node))
        return std::nullopt;
    // This may itself be empty, in which case the caller sees the same result as for an unanswered
    // read.
    return node->actions;
}

namespace {

// Descends from a node already known to hold the point. The last matching child is taken and its
// earlier siblings are not tried again, even if nothing deeper matches. A child without a frame is
// passed over together with everything below it.
NodePtr deepestAt(const NodePtr& node, QPointF point) {
    if (node->hitTestStopsHere)
        return node;
    for (auto it = node->children.crbegin(); it != node->children.crend(); ++it) {
        if ((*it)->frame && ScreenCoordinates::frameContains(*(*it)->frame, point))
            return deepestAt(*it, point);
    }
    return node;
}

} // namespace

AccessibilityElement FakeAccessibilityReader::elementAtPosition(const AccessibilityElement& application,
                                                                QPointF point) {
    chargeRead();
    // Recorded even when the application turns out to be null.
    hitTestPoints.append(point);
    const auto* app = static_cast<const Node*>(application.get());
    if (!app)
        return nullptr;
    // Windows are tried first to last, the reverse of the order within a window: where two windows
    // overlap the earlier one wins, where two children overlap the later one does.
    for (const NodePtr& window : app->children) {
        if (window->frame && ScreenCoordinates::frameContains(*window->frame, point))
            return deepestAt(window, point);
    }
    return nullptr;
}
