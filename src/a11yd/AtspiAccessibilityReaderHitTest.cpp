// The element at a point: the application's topmost window there, then down the tree, or the open
// menu a popup window shows.
#include "AtspiAccessibilityReader.h"

#include "AtspiAccessibilityReaderElement.h"

#include <cmath>
#include <functional>

namespace {

// Deeper than any real widget tree; guards against a toolkit that answers with a cycle.
constexpr int hitTestDepthLimit = 64;
// A popup's contents may overhang its window by rounding.
constexpr int popupTolerance = 2;

bool isMenuContainer(const QString& atspiRole) {
    return atspiRole == QLatin1String("menu") || atspiRole == QLatin1String("popup menu");
}

} // namespace

AccessibilityElement AtspiAccessibilityReader::elementAtPosition(const AccessibilityElement& application,
                                                                 QPointF point) {
    if (!application)
        return nullptr;
    Element& app = static_cast<Element&>(*application);
    const QPointF rootPoint = m_mapping.rootFromPoints(point);
    const QList<StackedAccessibleWindow>& windows = stackedWindows(app);

    // The application's topmost window under the point: its menus and dialogs before the window
    // they cover (popups are never active, and a menu need not lie inside its window).
    const QList<StackedWindow>& stack = windowStack();
    for (int index = 0; index < stack.size(); ++index) {
        const StackedWindow& stacked = stack[index];
        if (stacked.processIdentifier != app.processIdentifier ||
            !QRectF(stacked.rootGeometry).contains(rootPoint))
            continue;
        const auto window = std::find_if(windows.cbegin(), windows.cend(), [index](const auto& candidate) {
            return candidate.stackIndex == index;
        });
        // A GTK 4 popover answers on its own surface; other popups show menus placed elsewhere.
        const bool popover =
            window != windows.cend() && static_cast<const Element&>(*window->element).windowRelative;
        if (stacked.overrideRedirect && !popover)
            return elementInPopup(app, stacked, rootPoint);
        if (window != windows.cend())
            return hitTest(window->element, rootPoint);
    }

    // Windows the window system does not place: those under the point, the active one first.
    QList<AccessibilityElement> candidates;
    for (const StackedAccessibleWindow& window : windows) {
        if (window.stackIndex >= 0)
            continue;
        auto& candidate = static_cast<Element&>(*window.element);
        const auto frame = rootFrame(candidate);
        if (!frame || !frame->contains(rootPoint))
            continue;
        if (states(candidate).contains(QStringLiteral("active")))
            candidates.prepend(window.element);
        else
            candidates.append(window.element);
    }
    if (candidates.isEmpty())
        return nullptr;
    return hitTest(candidates.first(), rootPoint);
}

AccessibilityElement AtspiAccessibilityReader::hitTest(const AccessibilityElement& window,
                                                       QPointF rootPoint) {
    const Element& top = static_cast<const Element&>(*window);
    if (top.windowRelative && !top.windowOrigin)
        return nullptr;

    AccessibilityElement current = popoverAt(window, rootPoint).value_or(window);
    for (int depth = 0; depth < hitTestDepthLimit; ++depth) {
        Element& element = static_cast<Element&>(*current);
        // Each part answers in its own units and from its own origin: window-relative toolkits
        // window-relative points, scaling ones their own units.
        const QPointF local =
            element.windowRelative && element.windowOrigin ? *element.windowOrigin : QPointF();
        const QPointF asked = (rootPoint - local - element.shift) / element.scale;
        const GObjectPtr<AtspiComponent> component(
            atspi_accessible_get_component_iface(element.accessible.get()));
        if (!component)
            break;
        useTimeoutOf(element);
        GErrorSlot error;
        GObjectPtr<AtspiAccessible> hit(atspi_component_get_accessible_at_point(
            component.get(), static_cast<int>(std::floor(asked.x())), static_cast<int>(std::floor(asked.y())),
            ATSPI_COORD_TYPE_SCREEN, error.out()));
        if (!hit || hit.get() == element.accessible.get()) {
            // A toolkit's own test does not reach into what another toolkit draws inside it.
            if (AccessibilityElement drawn = childDrawnAt(element, rootPoint)) {
                current = std::move(drawn);
                continue;
            }
            break;
        }
        AccessibilityElement next = wrapBeside(hit.release(), element);
        placeBeside(static_cast<Element&>(*next), element);
        // Chromium answers inside its page from the point in its window's units: asked again from
        // the page, in the page's own.
        if (AccessibilityElement page = webAreaAbove(static_cast<Element&>(*next))) {
            current = std::move(page);
            continue;
        }
        current = std::move(next);
    }
    return current;
}

const AtspiAccessibilityReader::PopupContents&
AtspiAccessibilityReader::popupContents(const QList<StackedAccessibleWindow>& windows,
                                        const StackedWindow& popup) {
    if (const auto known = m_popups.constFind(popup.window); known != m_popups.cend())
        return **known;
    const QRectF area =
        QRectF(popup.rootGeometry).adjusted(-popupTolerance, -popupTolerance, popupTolerance, popupTolerance);
    // The tree places such a popup's menu elsewhere (a GTK 3 or Qt menu hangs below its menu bar
    // item): look through what is on screen for the menus' elements that lie inside it. Only menus
    // count, not the controls of the window underneath.
    auto contents = std::make_shared<PopupContents>();
    int visits = 0;
    std::function<void(const AccessibilityElement&, const AccessibilityElement&, int, bool)> search =
        [&](const AccessibilityElement& handle, const AccessibilityElement& parentMenu, int depth,
            bool inMenu) {
            if (visits >= popupSearchVisits || depth > popupSearchDepth)
                return;
            ++visits;
            auto& element = static_cast<Element&>(*handle);
            const bool isMenu = isMenuContainer(roleName(element));
            inMenu = inMenu || isMenu;
            if (const auto frame = rootFrame(element);
                inMenu && frame && frame->width() > 0 && frame->height() > 0 && area.contains(*frame)) {
                contents->inside.append({handle, *frame});
                // The innermost menu with an item here is the one this popup shows.
                if (parentMenu && !contents->menu)
                    contents->menu = parentMenu;
            }
            for (const AccessibilityElement& child : children(element, 0, popupSearchVisits - visits))
                search(child, isMenu ? handle : nullptr, depth + 1, inMenu);
        };
    for (const StackedAccessibleWindow& window : windows) {
        if (window.stackIndex >= 0)
            search(window.element, nullptr, 0, false);
    }
    return **m_popups.insert(popup.window, contents);
}

AccessibilityElement AtspiAccessibilityReader::elementInPopup(Element& application,
                                                              const StackedWindow& popup, QPointF rootPoint) {
    const PopupContents& contents = popupContents(stackedWindows(application), popup);
    // The smallest element holding the point; of equal ones the deepest.
    AccessibilityElement best;
    qreal bestArea = 0;
    for (const auto& [element, frame] : contents.inside) {
        const qreal elementArea = frame.width() * frame.height();
        if (frame.contains(rootPoint) && (!best || elementArea <= bestArea)) {
            best = element;
            bestArea = elementArea;
        }
    }
    return best;
}
