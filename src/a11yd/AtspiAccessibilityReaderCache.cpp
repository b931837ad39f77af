// The application's own cache of its elements, asked for once per request.
#include "AtspiAccessibilityReader.h"

#include "AtspiAccessibilityReaderElement.h"

const AtspiBatchCalls::ApplicationCache* AtspiAccessibilityReader::applicationCache(Element& element) {
    const QString application = busNameOf(element.accessible.get());
    if (application.isEmpty())
        return nullptr;
    auto known = m_caches.find(application);
    if (known == m_caches.end()) {
        AtspiBatchCalls::PendingCache pending = m_pendingCaches.take(application);
        if (!pending)
            pending =
                AtspiBatchCalls::askApplicationCache(element.accessible.get(), element.timeoutMilliseconds);
        known = m_caches.insert(application, AtspiBatchCalls::applicationCache(pending));
    }
    return known->has_value() ? &**known : nullptr;
}
