// Where elements are on screen: the extents in root pixels, and the application's windows matched
// with the window system's stack, which tells their order, their scale and, for toolkits that report
// window-relative extents, their origin.
#include "AtspiAccessibilityReader.h"

#include "AtspiAccessibilityReaderElement.h"

#include "engine/AccessibilityWindowMatching.h"

#include <algorithm>
#include <climits>
#include <thread>

namespace {

// How long one request waits, in all, for bounds not known yet, and how often it asks.
constexpr std::chrono::milliseconds boundsWaitLimit(300);
constexpr std::chrono::milliseconds boundsPollInterval(20);
// Elements remembered to have bounds that stay unknown, at most.
constexpr qsizetype boundsNeverKnownLimit = 5000;

} // namespace

const QList<StackedWindow>& AtspiAccessibilityReader::windowStack() {
    if (!m_windowStack)
        m_windowStack = m_windowStackSource ? m_windowStackSource() : QList<StackedWindow>();
    return *m_windowStack;
}

std::optional<QRectF> AtspiAccessibilityReader::extents(Element& element) {
    // Asked directly: an element without the interface answers with an error, and checking the
    // interfaces first would cost a round trip per element with toolkits that keep no cache (GTK 4).
    if (element.extents)
        return *element.extents;
    for (;;) {
        BlockingCall error(*this, element);
        const std::unique_ptr<AtspiRect, GFreeDeleter> rect(atspi_component_get_extents(
            ATSPI_COMPONENT(element.accessible.get()), ATSPI_COORD_TYPE_SCREEN, error.out()));
        if (!rect || error.failed())
            return std::nullopt;
        const QRect answer(rect->x, rect->y, rect->width, rect->height);
        if (!AtspiBatchCalls::boundsNotKnownYet(answer))
            return AtspiBatchCalls::frameOf(answer);
        // A browser knows where a page's element is only once the page's process has told it: asked
        // again shortly, within the request's time; still unknown, the read misses it and says so.
        // An element whose bounds stayed unknown through a whole wait before has none to tell.
        const QString key = busNameOf(element.accessible.get()) + pathOf(element.accessible.get());
        if (m_boundsNeverKnown.contains(key))
            return std::nullopt;
        if (!waitForBounds()) {
            if (m_boundsNeverKnown.size() >= boundsNeverKnownLimit)
                m_boundsNeverKnown.clear();
            m_boundsNeverKnown.insert(key);
            ++m_unansweredReads;
            return std::nullopt;
        }
    }
}

bool AtspiAccessibilityReader::waitForBounds() {
    const auto now = std::chrono::steady_clock::now();
    if (!m_boundsWaitEnds) {
        Deadline ends = now + boundsWaitLimit;
        if (m_answerBy)
            ends = std::min(ends, *m_answerBy);
        m_boundsWaitEnds = ends;
    }
    if (now + boundsPollInterval > *m_boundsWaitEnds)
        return false;
    std::this_thread::sleep_for(boundsPollInterval);
    return true;
}

std::optional<QRectF> AtspiAccessibilityReader::rootFrame(Element& element) {
    if (element.popupFrame)
        return element.popupFrame;
    if (!element.rootFrame) {
        element.rootFrame = std::optional<QRectF>();
        // Only what is on screen has a frame: hidden elements report absurd extents.
        if (!isOnScreen(element) || (element.windowRelative && !element.windowOrigin))
            return std::nullopt;
        if (const auto frame = extents(element)) {
            const QPointF origin = element.windowRelative ? *element.windowOrigin : QPointF();
            element.rootFrame = QRectF(origin + frame->topLeft() * element.scale + element.shift,
                                       frame->size() * element.scale);
        }
    }
    return *element.rootFrame;
}

const QList<AtspiAccessibilityReader::StackedAccessibleWindow>&
AtspiAccessibilityReader::stackedWindows(Element& application) {
    if (application.windows)
        return *application.windows;
    const QList<AccessibilityElement> windows = children(application, 0, INT_MAX);
    if (!m_sequential) {
        // Where popovers are found: the windows and the children read with them.
        std::vector<AtspiPopupOwners::KnownWindow> known;
        for (const AccessibilityElement& handle : windows) {
            const auto& window = static_cast<const Element&>(*handle);
            AtspiPopupOwners::KnownWindow entry;
            entry.window = newReference(window.accessible.get());
            if (window.prefetchedChildren) {
                entry.children.emplace();
                for (const GObjectPtr<AtspiAccessible>& child : *window.prefetchedChildren)
                    entry.children->push_back(newReference(child.get()));
            }
            known.push_back(std::move(entry));
        }
        m_knownWindows[busNameOf(application.accessible.get())] = std::move(known);
    }
    QList<AccessibilityWindowMatching::AccessibleWindow> described;
    QList<std::optional<QRectF>> windowExtents;
    for (const AccessibilityElement& handle : windows) {
        auto& window = static_cast<Element&>(*handle);
        AccessibilityWindowMatching::AccessibleWindow description;
        description.windowRelative = window.windowRelative;
        std::optional<QRectF> frame;
        if (states(window).contains(QStringLiteral("showing"))) {
            frame = extents(window);
            if (window.name) {
                description.title = *window.name;
            } else {
                BlockingCall error(*this, window);
                description.title =
                    takeString(atspi_accessible_get_name(window.accessible.get(), error.out()));
            }
        }
        description.frame = frame.value_or(QRectF());
        described.append(description);
        windowExtents.append(frame);
    }

    // The application builds its cache's answer while the window system's stack is read.
    const QString busName = busNameOf(application.accessible.get());
    // Only for an application known to lack the Collection interface, whose shown elements cannot be
    // asked for at once.
    if (!m_sequential && !application.windowRelative && !busName.isEmpty() && !remembers(busName) &&
        m_withoutCollection.contains(busName) && !m_caches.contains(busName) &&
        !m_pendingCaches.contains(busName))
        m_pendingCaches.insert(busName, AtspiBatchCalls::askApplicationCache(
                                            application.accessible.get(), application.timeoutMilliseconds));
    if (application.popoversByRelation) {
        if (const auto known = m_knownWindows.find(busName); known != m_knownWindows.end())
            m_popupOwners.askAhead(busName, known->second, application.timeoutMilliseconds);
    }
    const QList<StackedWindow>& stack = windowStack();
    const QList<AccessibilityWindowMatching::Match> matches =
        AccessibilityWindowMatching::match(application.processIdentifier, described, stack);
    QList<StackedAccessibleWindow> ordered;
    for (qsizetype i = 0; i < windows.size(); ++i) {
        auto& window = static_cast<Element&>(*windows[i]);
        const AccessibilityWindowMatching::Match& match = matches[i];
        if (match.stackIndex >= 0) {
            window.scale = match.scale;
            if (window.windowRelative) {
                window.windowOrigin = AccessibilityWindowMatching::windowOrigin(
                    stack[match.stackIndex], windowExtents[i]->size() * match.scale);
                window.visibleCounts = true;
            }
            window.rootFrame.reset();
        }
        ordered.append({windows[i], match.stackIndex});
    }
    // GTK 4's popovers are drawn on surfaces of their own: each counts as a window above its own.
    if (application.windowRelative)
        ordered.append(popoverSurfaces(ordered, application.processIdentifier));
    // Open menus in popup windows of their own count as windows above the one they belong to.
    QList<StackedAccessibleWindow> popups;
    for (int index = 0; !application.windowRelative && index < stack.size(); ++index) {
        const StackedWindow& popup = stack[index];
        if (popup.processIdentifier != application.processIdentifier || !popup.overrideRedirect ||
            std::any_of(ordered.cbegin(), ordered.cend(),
                        [index](const auto& w) { return w.stackIndex == index; }))
            continue;
        const PopupContents& contents = popupContents(ordered, popup);
        if (!contents.menu)
            continue;
        const auto& source = static_cast<const Element&>(*contents.menu);
        AccessibilityElement menu = wrapBeside(newReference(source.accessible.get()).release(), source);
        static_cast<Element&>(*menu).popupFrame = QRectF(popup.rootGeometry);
        popups.append({menu, index});
    }
    ordered.append(popups);
    // Topmost first; windows the window system does not show keep their order behind.
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) {
        const int left = a.stackIndex < 0 ? INT_MAX : a.stackIndex;
        const int right = b.stackIndex < 0 ? INT_MAX : b.stackIndex;
        return left < right;
    });
    application.windows = ordered;
    return *application.windows;
}
