// Going down and up the tree: an element's children (in one call, or from the application's cache,
// where the toolkit allows) and its parent.
#include "AtspiAccessibilityReader.h"

#include "AtspiAccessibilityReaderElement.h"

#include "platform/atspi/AtspiVocabulary.h"

#include <algorithm>

namespace {

// Children asked for one index each go out in batches of this many.
constexpr int managedChildrenPerBatch = 128;

} // namespace

QList<AccessibilityElement> AtspiAccessibilityReader::children(Element& element, int index,
                                                               int maximumCount) {
    QList<AccessibilityElement> result;
    if (maximumCount <= 0 || index < 0)
        return result;
    // Nothing below an element that is not on screen is (hidden pages, closed popovers and menus).
    if (!element.processIdentifier && !isOnScreen(element))
        return result;
    if (auto batched = batchedChildren(element, index, maximumCount)) {
        placeChildren(element, *batched);
        return *batched;
    }
    int count = 0;
    {
        BlockingCall countError(*this, element);
        count = atspi_accessible_get_child_count(element.accessible.get(), countError.out());
        if (countError.failed())
            return result;
    }
    const int end = static_cast<int>(std::min<qint64>(count, static_cast<qint64>(index) + maximumCount));
    QStringList paths;
    for (int i = index; i < end; ++i) {
        BlockingCall childError(*this, element);
        if (AccessibilityElement child =
                wrapBeside(atspi_accessible_get_child_at_index(element.accessible.get(), i, childError.out()),
                           element)) {
            paths.append(pathOf(static_cast<Element&>(*child).accessible.get()));
            result.append(std::move(child));
        }
    }
    if (!m_sequential && index == 0 && end == count)
        rememberChildren(busNameOf(element.accessible.get()), pathOf(element.accessible.get()), paths);
    placeChildren(element, result);
    return result;
}

AccessibilityElement AtspiAccessibilityReader::parent(Element& element) {
    BlockingCall error(*this, element);
    AccessibilityElement up =
        wrapBeside(atspi_accessible_get_parent(element.accessible.get(), error.out()), element);
    // An application's parent is the desktop, which is not an element of any application.
    if (!up || roleName(static_cast<Element&>(*up)) == AtspiVocabulary::desktopFrameRole)
        return nullptr;
    if (element.holderPlacement)
        placeAsHolder(static_cast<Element&>(*up), *element.holderPlacement);
    return up;
}

std::optional<QList<AccessibilityElement>>
AtspiAccessibilityReader::batchedChildren(Element& element, int index, int maximumCount) {
    if (m_sequential)
        return std::nullopt;
    // A toolkit may leave out the children of an element that manages its descendants when asked
    // for all at once, and answer for them one at a time: asked one index each, all at once.
    if (!element.processIdentifier && states(element).contains(QStringLiteral("manages-descendants"))) {
        int count = 0;
        {
            BlockingCall countError(*this, element);
            count = atspi_accessible_get_child_count(element.accessible.get(), countError.out());
            if (countError.failed())
                return QList<AccessibilityElement>();
        }
        const int end = static_cast<int>(std::min<qint64>(count, static_cast<qint64>(index) + maximumCount));
        QList<AccessibilityElement> result;
        for (int first = index; first < end; first += managedChildrenPerBatch) {
            const int last = std::min(end, first + managedChildrenPerBatch);
            for (GObjectPtr<AtspiAccessible>& child : AtspiBatchCalls::childrenAt(
                     element.accessible.get(), first, last, element.timeoutMilliseconds))
                result.append(wrapBeside(child.release(), element));
        }
        // Such lists can be long: what the walk reads next is asked in advance for the first ones.
        prefetch(element, result.mid(0, managedChildrenPerBatch), nullptr, {});
        return result;
    }
    // Children the application's cache holds completely come with their roles and states; others
    // are asked for in one call.
    // GTK 4's cache holds too little to be trusted (its application says it has no children).
    // A window: what shows in it is asked at once, or else everything remembered below it.
    if (element.parentRoleName == AtspiVocabulary::applicationRole && !readShownAtOnce(element))
        readAheadFromMemory(element);
    const AtspiBatchCalls::ApplicationCache* cache =
        element.windowRelative || element.processIdentifier ? nullptr : applicationCache(element);
    const QString path = pathOf(element.accessible.get());
    std::optional<AtspiAccessibleList> all;
    QStringList paths;
    if (cache) {
        if (const auto cached = cache->children.constFind(path); cached != cache->children.cend()) {
            all.emplace();
            for (const QString& childPath : *cached) {
                if (GObjectPtr<AtspiAccessible> child =
                        AtspiBatchCalls::elementAt(element.accessible.get(), childPath)) {
                    all->push_back(std::move(child));
                    paths.append(childPath);
                }
            }
        }
    }
    // Kept: the walk may ask for the same children twice (for a name, then to go on).
    if (!all && element.prefetchedChildren) {
        all.emplace();
        for (const auto& child : *element.prefetchedChildren)
            all->push_back(newReference(child.get()));
    }
    if (!all)
        all = AtspiBatchCalls::children(element.accessible.get(), element.timeoutMilliseconds);
    if (!all)
        return std::nullopt;
    if (!element.processIdentifier)
        rememberChildren(element.accessible.get(), *all);
    QList<AccessibilityElement> result;
    QStringList takenPaths;
    for (qsizetype i = 0; i < static_cast<qsizetype>(all->size()); ++i) {
        if (i < index || i - index >= maximumCount)
            continue;
        if (!paths.isEmpty())
            takenPaths.append(paths[i]);
        result.append(wrapBeside((*all)[static_cast<std::size_t>(i)].release(), element));
    }
    prefetch(element, result, cache, takenPaths);
    return result;
}
