// Parts of a window that their toolkit places in units or from an origin of their own: GTK 4's
// popovers on their own surfaces, Chromium's pages in root pixels inside a scaled window,
// LibreOffice's widgets below its native menu bar; and the hit test into what a toolkit's own test
// does not reach.
#include "AtspiAccessibilityReader.h"

#include "AtspiAccessibilityReaderElement.h"
#include "engine/AccessibilityFrameSpaces.h"
#include "platform/atspi/AtspiVocabulary.h"

#include <QFile>
#include <QLatin1String>

#include <algorithm>
#include <functional>

namespace {

// Children looked through where a toolkit's own hit test stops.
constexpr int drawnChildLimit = 64;
// A popover's surface lies beside the element it opens from, which GTK 4 reports it at: how far.
constexpr int popoverReach = 48;
// How far up a web page's element lies from its page.
constexpr int webAreaSearchDepth = 16;

bool isWebAreaRole(const QString& atspiRole) {
    return AtspiVocabulary::axRole(atspiRole, {}) == QLatin1String("AXWebArea");
}

// The roles GTK 4 gives its popovers.
bool isPopoverRole(const QString& atspiRole) {
    return atspiRole == QLatin1String("menu") || atspiRole == QLatin1String("popup menu") ||
           atspiRole == QLatin1String("dialog") || atspiRole == QLatin1String("window");
}

QString objectKey(AtspiAccessible* accessible) {
    return busNameOf(accessible) + QLatin1Char('|') + pathOf(accessible);
}

} // namespace

bool AtspiAccessibilityReader::isLibreOffice(qint64 processIdentifier) {
    // By its program rather than by a call to an application that may be too busy to answer.
    QFile command(QStringLiteral("/proc/%1/comm").arg(processIdentifier));
    return command.open(QIODevice::ReadOnly) && command.readAll().trimmed() == "soffice.bin";
}

AtspiAccessibilityReader::Placement AtspiAccessibilityReader::placementOf(const Element& element) {
    return {element.windowOrigin, element.scale, element.shift};
}

void AtspiAccessibilityReader::placeAsHolder(Element& element, const Placement& placement) {
    element.windowOrigin = placement.windowOrigin;
    element.scale = placement.scale;
    element.shift = placement.shift;
    element.rootFrame.reset();
}

void AtspiAccessibilityReader::placeChildren(Element& holder, const QList<AccessibilityElement>& children) {
    if (!holder.windowRelative && holder.scale == 1 && !holder.reanchorsChildren)
        return;
    for (const AccessibilityElement& child : children)
        placeBeside(static_cast<Element&>(*child), holder);
}

void AtspiAccessibilityReader::placeBeside(Element& child, Element& holder) {
    if (child.windowRelative) {
        if (m_popoverOrigins.isEmpty())
            return;
        const auto origin = m_popoverOrigins.constFind(objectKey(child.accessible.get()));
        if (origin == m_popoverOrigins.cend())
            return;
        child.holderPlacement = placementOf(child);
        child.windowOrigin = *origin;
        child.rootFrame.reset();
        return;
    }
    if (child.scale != 1 && !child.holderPlacement && isWebAreaRole(roleName(child))) {
        const auto holderFrame = rootFrame(holder);
        const auto reported = extents(child);
        if (holderFrame && reported) {
            if (const auto scale =
                    AccessibilityFrameSpaces::webAreaScale(*reported, child.scale, *holderFrame)) {
                child.holderPlacement = placementOf(child);
                child.scale = *scale;
                child.shift = QPointF();
                child.rootFrame.reset();
            }
        }
        return;
    }
    if (child.reanchorsChildren) {
        const auto holderFrame = rootFrame(holder);
        const auto frame = rootFrame(child);
        if (holderFrame && frame) {
            if (const auto move = AccessibilityFrameSpaces::reanchoring(*frame, *holderFrame)) {
                child.holderPlacement = placementOf(child);
                child.shift += *move;
                child.rootFrame.reset();
            }
        }
    }
}

QList<AtspiAccessibilityReader::StackedAccessibleWindow>
AtspiAccessibilityReader::popoverSurfaces(const QList<StackedAccessibleWindow>& windows,
                                          qint64 processIdentifier) {
    // The application's popup surfaces that no window of its own stands for.
    const QList<StackedWindow>& stack = windowStack();
    QList<int> surfaces;
    for (int index = 0; index < stack.size(); ++index) {
        if (stack[index].processIdentifier == processIdentifier && stack[index].overrideRedirect &&
            std::none_of(windows.cbegin(), windows.cend(),
                         [index](const auto& window) { return window.stackIndex == index; }))
            surfaces.append(index);
    }
    QList<StackedAccessibleWindow> found;
    if (surfaces.isEmpty())
        return found;
    QList<AccessibilityElement> shownWindows;
    for (const StackedAccessibleWindow& window : windows) {
        const auto& element = static_cast<const Element&>(*window.element);
        if (window.stackIndex >= 0 && element.windowRelative && element.windowOrigin)
            shownWindows.append(window.element);
    }
    if (shownWindows.isEmpty())
        return found;
    // Takes the element as the popover on a surface when it fills it.
    const auto takeIfPopover = [&](const AccessibilityElement& handle) {
        auto& element = static_cast<Element&>(*handle);
        const auto reported = isPopoverRole(roleName(element)) ? extents(element) : std::nullopt;
        if (!reported)
            return;
        for (qsizetype i = 0; i < surfaces.size(); ++i) {
            const StackedWindow& surface = stack[surfaces[i]];
            if (!AccessibilityFrameSpaces::fillsSurface(reported->size(), element.scale,
                                                        surface.rootGeometry.size()))
                continue;
            const QPointF origin = AccessibilityFrameSpaces::surfaceOrigin(
                surface.rootGeometry.topLeft(), reported->topLeft(), element.scale);
            const QString key = objectKey(element.accessible.get());
            m_popoverOrigins.insert(key, origin);
            m_popoversBySurface.insert(surface.window, key.section(QLatin1Char('|'), 1));
            element.holderPlacement = placementOf(element);
            element.windowOrigin = origin;
            element.visibleCounts = true;
            element.rootFrame.reset();
            found.append({handle, surfaces[i]});
            surfaces.removeAt(i);
            return;
        }
    };
    // A popover found on a surface before is the same while that surface is up.
    m_popoversBySurface.removeIf([&stack](const auto& known) {
        return std::none_of(stack.cbegin(), stack.cend(),
                            [&known](const StackedWindow& window) { return window.window == known.key(); });
    });
    const auto& firstWindow = static_cast<const Element&>(*shownWindows.first());
    for (const int index : QList<int>(surfaces)) {
        const auto known = m_popoversBySurface.constFind(stack[index].window);
        if (known == m_popoversBySurface.cend())
            continue;
        AccessibilityElement element = wrapBeside(
            AtspiBatchCalls::elementAt(firstWindow.accessible.get(), *known).release(), firstWindow);
        if (element && isOnScreen(static_cast<Element&>(*element)))
            takeIfPopover(element);
    }
    // GTK 4 keeps a popover below the element it opens from, and reports it at that element's place:
    // look through what is shown near the surfaces.
    const auto nearSurface = [&](const QRectF& frame) {
        return std::any_of(surfaces.cbegin(), surfaces.cend(), [&](int index) {
            return QRectF(stack[index].rootGeometry)
                .adjusted(-popoverReach, -popoverReach, popoverReach, popoverReach)
                .intersects(frame);
        });
    };
    int visits = 0;
    std::function<void(const AccessibilityElement&, int)> search = [&](const AccessibilityElement& handle,
                                                                       int depth) {
        if (visits >= popupSearchVisits || depth > popupSearchDepth || surfaces.isEmpty())
            return;
        ++visits;
        if (depth > 0) {
            const auto frame = rootFrame(static_cast<Element&>(*handle));
            if (frame && !frame->isEmpty() && !nearSurface(*frame))
                return;
            takeIfPopover(handle);
        }
        for (const AccessibilityElement& child :
             children(static_cast<Element&>(*handle), 0, popupSearchVisits - visits))
            search(child, depth + 1);
    };
    for (const AccessibilityElement& window : shownWindows)
        search(window, 0);
    return found;
}

std::optional<AccessibilityElement> AtspiAccessibilityReader::popoverAt(const AccessibilityElement& window,
                                                                        QPointF rootPoint) {
    auto& top = static_cast<Element&>(*window);
    if (!top.popoversByRelation)
        return std::nullopt;
    // GTK 3 keeps a window's popovers as its children after its content, drawn above it, and its own
    // hit test looks into the content first.
    const QList<AccessibilityElement> held = children(top, 0, AtspiPopupOwners::childLimit);
    for (qsizetype i = held.size() - 1; i >= 1; --i) {
        const auto frame = rootFrame(static_cast<Element&>(*held[i]));
        if (frame && frame->contains(rootPoint))
            return held[i];
    }
    return std::nullopt;
}

AccessibilityElement AtspiAccessibilityReader::childDrawnAt(Element& element, QPointF rootPoint) {
    AccessibilityElement drawn;
    // Later children are drawn above earlier ones.
    for (const AccessibilityElement& child : children(element, 0, drawnChildLimit)) {
        const auto frame = rootFrame(static_cast<Element&>(*child));
        if (frame && frame->contains(rootPoint))
            drawn = child;
    }
    return drawn;
}

AccessibilityElement AtspiAccessibilityReader::webAreaAbove(Element& element) {
    if (element.scale == 1 || element.windowRelative || element.holderPlacement ||
        isWebAreaRole(roleName(element)))
        return nullptr;
    AccessibilityElement current = parent(element);
    for (int depth = 0; current && depth < webAreaSearchDepth; ++depth) {
        auto& candidate = static_cast<Element&>(*current);
        if (isWebAreaRole(roleName(candidate))) {
            AccessibilityElement holder = parent(candidate);
            if (!holder)
                return nullptr;
            placeBeside(candidate, static_cast<Element&>(*holder));
            return candidate.scale != element.scale ? current : nullptr;
        }
        current = parent(candidate);
    }
    return nullptr;
}
