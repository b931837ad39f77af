/*
 * Goes from the application to its focused window, then to the first web area below it, and reads
 * the page's state from that element. A step that finds nothing ends the query with false, so
 * false also covers a state that could not be read.
 */
#include "engine/WebPageLoading.h"

#include "platform/AccessibilityVocabulary.h"

#include <QList>

#include <deque>
#include <utility>

namespace WebPageLoading {

AccessibilityElement findWebArea(AccessibilityReader& reader, const AccessibilityElement& window,
                                 int maxDepth) {
    std::deque<std::pair<AccessibilityElement, int>> queue{{window, 0}};
    int taken = 0;
    while (!queue.empty() && taken < webAreaSearchLimit) {
        auto [element, depth] = std::move(queue.front());
        queue.pop_front();
        ++taken;
        // The role is tested before the depth, so the window itself can match and elements at
        // maxDepth are tested but not expanded.
        if (reader.attributeValue(element, AX::role).nonEmptyString() == QStringLiteral("AXWebArea"))
            return element;
        if (depth < maxDepth) {
            // Elements past the search limit are never looked at, so none is read.
            const int room = webAreaSearchLimit - taken - static_cast<int>(queue.size());
            // With 10 elements taken and 30 queued, room is 210, so taken and queued together stay
            // within the limit.
            if (room <= 0)
                continue;
            for (AccessibilityElement& child : reader.attributeValues(element, AX::children, 0, room))
                queue.emplace_back(std::move(child), depth + 1);
        }
    }
    return nullptr;
}

bool isWebPageLoading(AccessibilityReader& reader, qint64 processIdentifier) {
    const AccessibilityElement application = reader.applicationElement(processIdentifier);
    if (!application)
        return false;
    reader.setMessagingTimeout(application, messagingTimeoutSeconds);
    const AccessibilityElement window = reader.attributeValue(application, AX::focusedWindow).element();
    if (!window)
        return false;
    const AccessibilityElement webArea = findWebArea(reader, window, webAreaSearchDepth);
    if (!webArea)
        return false;
    // A progress number decides alone; the loaded flag is read only without one.
    if (const auto progress = reader.attributeValue(webArea, AX::loadingProgress).number())
        return *progress < 1;
    if (const auto loaded = reader.attributeValue(webArea, AX::loaded).boolean())
        return !*loaded;
    return false;
}

} // namespace WebPageLoading
