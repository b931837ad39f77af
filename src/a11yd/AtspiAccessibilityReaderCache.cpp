// What the reader keeps of an application: its cache interface's answer, asked once per request
// while nothing is remembered of it, and the shape of its tree as read, kept across requests.
#include "AtspiAccessibilityReader.h"

#include "AtspiAccessibilityReaderElement.h"

namespace {

// An application whose remembered tree grows past this is forgotten and learnt afresh.
constexpr int rememberedElementLimit = 20000;

} // namespace

const AtspiBatchCalls::ApplicationCache* AtspiAccessibilityReader::applicationCache(Element& element) {
    const QString application = busNameOf(element.accessible.get());
    // Once its tree is remembered, what the cache would tell in one big answer is asked of what is
    // on screen only (the cache of a large application holds thousands of elements).
    if (application.isEmpty() || remembers(application) || m_readAtOnce.contains(application))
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

void AtspiAccessibilityReader::rememberChildren(const QString& application, const QString& path,
                                                QStringList childPaths) {
    if (application.isEmpty() || path.isEmpty())
        return;
    QHash<QString, QStringList>& tree = m_rememberedTrees[application];
    if (tree.size() >= rememberedElementLimit && !tree.contains(path))
        tree.clear();
    tree.insert(path, std::move(childPaths));
}

void AtspiAccessibilityReader::rememberChildren(AtspiAccessible* parent,
                                                const AtspiAccessibleList& children) {
    QStringList paths;
    paths.reserve(static_cast<qsizetype>(children.size()));
    for (const GObjectPtr<AtspiAccessible>& child : children)
        paths.append(pathOf(child.get()));
    rememberChildren(busNameOf(parent), pathOf(parent), std::move(paths));
}

bool AtspiAccessibilityReader::remembers(const QString& application) const {
    return m_rememberedTrees.contains(application);
}

void AtspiAccessibilityReader::forgetApplicationsBut(const QSet<QString>& present) {
    const auto forget = [&present](auto& byApplication) {
        for (auto it = byApplication.begin(); it != byApplication.end();) {
            if (present.contains(it.key()))
                ++it;
            else
                it = byApplication.erase(it);
        }
    };
    forget(m_rememberedTrees);
    forget(m_rememberedRoles);
    m_withoutCollection.intersect(present);
}
