// Reading ahead of the walk: what it will read of the children it asks for, and of what lies on
// screen below them, goes out in rounds of calls sent all at once instead of one call at a time.
#include "AtspiAccessibilityReader.h"

#include "AtspiAccessibilityReaderElement.h"
#include "engine/OnScreenElements.h"
#include "platform/atspi/AtspiVocabulary.h"

#include <algorithm>
#include <chrono>

namespace {

// At most this many elements are asked about ahead of the walk in one go.
constexpr int aheadPerRound = 256;
// Elements looked at in one go when what lies below is known already.
constexpr int aheadLookLimit = 1024;
// Reading further ahead stops after this long: a slow application must not hold the walk past its
// own time budget for elements it may never visit.
constexpr std::chrono::milliseconds aheadTimeLimit(150);
// At most this many remembered elements below a window are asked about at once.
constexpr std::size_t rememberedAheadLimit = 2048;

bool isReadInContext(const QString& atspiRole) {
    return AtspiVocabulary::roleDependsOnParent(atspiRole) ||
           AtspiVocabulary::roleDependsOnActions(atspiRole) || AtspiVocabulary::roleDependsOnPopup(atspiRole);
}

QString plainAxRole(const QString& atspiRole, const QSet<QString>& states) {
    return AtspiVocabulary::axRole(atspiRole, {QString(), states, {}, false});
}

// Whether an element of this role is clickable only when it has a press action.
bool isPressableCandidate(const QString& atspiRole) {
    return !isReadInContext(atspiRole) &&
           OnScreenElements::pressableRoles().contains(plainAxRole(atspiRole, {}));
}

// Whether the walk may list an element of this role (and so read its name, or what stands for it).
bool mayBeClickable(const QString& atspiRole, const QSet<QString>& states) {
    // Every role read in context is a control of some kind.
    if (isReadInContext(atspiRole))
        return true;
    const QString role = plainAxRole(atspiRole, states);
    return OnScreenElements::listedClickableRoles().contains(role) ||
           OnScreenElements::pressableRoles().contains(role);
}

// Roles the walk names by their placeholder.
bool isTextEntry(const QString& atspiRole, const QSet<QString>& states) {
    static const QSet<QString> entries = {QStringLiteral("AXTextField"), QStringLiteral("AXSearchField"),
                                          QStringLiteral("AXComboBox"), QStringLiteral("AXTextArea")};
    return !isReadInContext(atspiRole) && entries.contains(plainAxRole(atspiRole, states));
}

} // namespace

AtspiBatchCalls::Wanted wantedOf(const AtspiBatchCalls::RoleAndStates& basics, bool classNamesAreNoName) {
    AtspiBatchCalls::Wanted wants;
    if (!basics.roleName || !basics.states)
        return wants;
    const QString& role = *basics.roleName;
    wants.actions = isPressableCandidate(role);
    // Without a name, what the walk names a control by instead.
    const bool named =
        basics.name && !basics.name->isEmpty() && !(classNamesAreNoName && isToolkitClassName(*basics.name));
    if (!named && mayBeClickable(role, *basics.states)) {
        wants.description = !basics.description;
        if (AtspiVocabulary::hasTextValue(role) && !AtspiVocabulary::isSecureText(role) &&
            !AtspiVocabulary::axCheckedValue(role, {}))
            wants.textUpTo = atspiTextReadLimit;
        wants.attributes = isTextEntry(role, *basics.states);
    }
    return wants;
}

struct AtspiAccessibilityReader::AheadNode {
    // Held by its element, by the read-ahead store or by the caller.
    AtspiAccessible* accessible = nullptr;
    QString path;
    // The child asked for, or nothing for an element further down.
    Element* element = nullptr;
    // Listed by the application's cache, which then also tells its role, states and name.
    bool cached = false;
    std::optional<AtspiBatchCalls::RoleAndStates> basics;
    bool shown = false;
};

void AtspiAccessibilityReader::takeDetails(Element& element, const AtspiBatchCalls::Details& details) {
    if (details.extents)
        element.extents = *details.extents;
    if (details.children) {
        element.prefetchedChildren.emplace();
        for (const GObjectPtr<AtspiAccessible>& child : *details.children)
            element.prefetchedChildren->push_back(newReference(child.get()));
    }
    if (details.actions)
        element.rawActions = *details.actions;
    // An unanswered description is asked again when wanted, as one read alone would be.
    if (details.description && *details.description)
        element.description = **details.description;
    if (details.text)
        element.text = *details.text;
    if (details.attributes)
        element.attributes = *details.attributes;
}

void AtspiAccessibilityReader::prefetch(Element& parent, const QList<AccessibilityElement>& children,
                                        const AtspiBatchCalls::ApplicationCache* cache,
                                        const QStringList& cachedPaths) {
    // Level by level: the role, states and name of every element of a level in one round (unless the
    // cache tells them), then the extents and what names or decides a control of those on screen in
    // another, whose children make the next level. The children asked for are always read; below
    // them, as much as the bound allows. What the walk then leaves out was asked for in vain.
    const QString parentRole = roleName(parent);
    const QString application = busNameOf(parent.accessible.get());
    const bool fromCache = cache && !cachedPaths.isEmpty();
    std::vector<AheadNode> level;
    for (qsizetype i = 0; i < children.size(); ++i) {
        auto& child = static_cast<Element&>(*children[i]);
        child.parentRoleName = parentRole;
        AheadNode node;
        node.accessible = child.accessible.get();
        node.path = fromCache ? cachedPaths[i] : pathOf(node.accessible);
        node.element = &child;
        node.cached = fromCache;
        level.push_back(std::move(node));
    }
    // Read ahead only where what is learnt can be found again, and below the windows: the
    // application's cache, read meanwhile, tells what lies below them.
    const bool ahead = !application.isEmpty() && !parent.processIdentifier;
    AtspiAccessibleList held;
    QList<AtspiAccessible*> deferred;
    QList<AtspiBatchCalls::Wanted> deferredWants;
    std::vector<std::pair<Element*, QString>> deferredTargets;
    const auto askDeferred = [&] {
        if (deferred.isEmpty())
            return;
        std::vector<AtspiBatchCalls::Details> answers =
            AtspiBatchCalls::details(deferred, deferredWants, parent.timeoutMilliseconds);
        for (std::size_t k = 0; k < answers.size(); ++k) {
            const auto& [element, path] = deferredTargets[k];
            if (answers[k].children)
                rememberChildren(deferred[static_cast<qsizetype>(k)], *answers[k].children);
            if (element)
                takeDetails(*element, answers[k]);
            if (ahead)
                m_prefetched[application + path].details = std::move(answers[k]);
        }
        deferred.clear();
        deferredWants.clear();
        deferredTargets.clear();
    };
    int asked = 0;
    int looked = 0;
    const auto started = std::chrono::steady_clock::now();
    while (!level.empty()) {
        QList<AtspiAccessible*> unknown;
        std::vector<std::size_t> unknownAt;
        for (std::size_t n = 0; n < level.size(); ++n) {
            AheadNode& node = level[n];
            if (node.cached) {
                const AtspiBatchCalls::CachedElement known = cache->elements.value(node.path);
                node.basics = AtspiBatchCalls::RoleAndStates{known.roleName, known.states, known.name,
                                                             known.description};
                continue;
            }
            if (const auto known = m_prefetched.find(application + node.path);
                ahead && known != m_prefetched.end() && known->second.basics) {
                node.basics = known->second.basics;
                continue;
            }
            unknown.append(node.accessible);
            unknownAt.push_back(n);
        }
        if (!unknown.isEmpty()) {
            const QList<AtspiBatchCalls::RoleAndStates> answers =
                AtspiBatchCalls::rolesAndStates(unknown, parent.timeoutMilliseconds);
            for (qsizetype k = 0; k < answers.size(); ++k) {
                AheadNode& node = level[unknownAt[k]];
                node.basics = answers[k];
                if (ahead)
                    m_prefetched[application + node.path].basics = answers[k];
            }
            asked += static_cast<int>(unknown.size());
        }

        QList<AtspiAccessible*> asking;
        QList<AtspiBatchCalls::Wanted> wanted;
        std::vector<std::size_t> askingAt;
        for (std::size_t n = 0; n < level.size(); ++n) {
            AheadNode& node = level[n];
            const AtspiBatchCalls::RoleAndStates& basics = *node.basics;
            if (Element* child = node.element) {
                if (basics.roleName)
                    child->roleName = basics.roleName;
                if (basics.states)
                    child->states = basics.states;
                child->name = basics.name;
                child->description = basics.description;
                node.shown =
                    child->states && isOnScreen(*child) && (!child->windowRelative || child->windowOrigin);
            } else {
                // Further down the same window as the parent: the same showing rule.
                node.shown = basics.states &&
                             (basics.states->contains(QStringLiteral("showing")) ||
                              (parent.visibleCounts && basics.states->contains(QStringLiteral("visible")))) &&
                             (!parent.windowRelative || parent.windowOrigin);
            }
            if (!node.shown)
                continue;
            if (const auto known = m_prefetched.find(application + node.path);
                ahead && known != m_prefetched.end() && known->second.details) {
                // Kept: the walk may wrap the same element again (for a name, then to go on).
                if (node.element)
                    takeDetails(*node.element, *known->second.details);
                continue;
            }
            AtspiBatchCalls::Wanted wants = wantedOf(basics, parent.windowRelative);
            // The walk goes on into what is on screen: its children come along unless the cache
            // holds them (some toolkits answer with only part of a list that manages its descendants).
            wants.children = !(cache && cache->children.contains(node.path)) &&
                             !basics.states->contains(QStringLiteral("manages-descendants"));
            asking.append(node.accessible);
            wanted.append(wants);
            askingAt.push_back(n);
        }
        // Asked together with the levels below, unless the next level is known only from the answers.
        bool answersNeeded = false;
        for (qsizetype k = 0; k < asking.size(); ++k) {
            const AheadNode& node = level[askingAt[static_cast<std::size_t>(k)]];
            deferred.append(asking[k]);
            deferredWants.append(wanted[k]);
            deferredTargets.emplace_back(node.element, node.path);
            answersNeeded = answersNeeded || wanted[k].children;
        }
        asked += static_cast<int>(asking.size());
        if (answersNeeded)
            askDeferred();

        if (!ahead || asked >= aheadPerRound || looked >= aheadLookLimit ||
            std::chrono::steady_clock::now() - started > aheadTimeLimit)
            break;
        std::vector<AheadNode> next;
        for (const AheadNode& node : level) {
            if (!node.shown || node.basics->states->contains(QStringLiteral("manages-descendants")))
                continue;
            const auto readAhead = static_cast<qsizetype>(childrenReadAhead(*node.basics));
            const auto addChild = [&](AtspiAccessible* accessible, const QString& path, bool cached) {
                AheadNode child;
                child.accessible = accessible;
                child.path = path;
                child.cached = cached;
                next.push_back(std::move(child));
            };
            if (const auto listed = cache ? cache->children.constFind(node.path)
                                          : QHash<QString, QStringList>::const_iterator();
                cache && listed != cache->children.cend()) {
                for (const QString& path : listed->first(std::min(readAhead, listed->size()))) {
                    if (GObjectPtr<AtspiAccessible> accessible =
                            AtspiBatchCalls::elementAt(parent.accessible.get(), path)) {
                        addChild(accessible.get(), path, true);
                        held.push_back(std::move(accessible));
                    }
                }
                continue;
            }
            const AtspiAccessibleList* fetched = nullptr;
            if (node.element && node.element->prefetchedChildren) {
                fetched = &*node.element->prefetchedChildren;
            } else if (!node.element) {
                const auto known = m_prefetched.find(application + node.path);
                if (known != m_prefetched.end() && known->second.details && known->second.details->children)
                    fetched = &*known->second.details->children;
            }
            if (!fetched)
                continue;
            const std::size_t count = std::min(static_cast<std::size_t>(readAhead), fetched->size());
            for (std::size_t c = 0; c < count; ++c) {
                AtspiAccessible* child = (*fetched)[c].get();
                addChild(child, pathOf(child), false);
            }
        }
        looked += static_cast<int>(level.size());
        if (next.size() > static_cast<std::size_t>(aheadPerRound - asked))
            next.resize(static_cast<std::size_t>(aheadPerRound - asked));
        level = std::move(next);
    }
    askDeferred();
}

void AtspiAccessibilityReader::readAheadFromMemory(Element& window) {
    const QString application = busNameOf(window.accessible.get());
    const QString windowPath = pathOf(window.accessible.get());
    const auto tree = m_rememberedTrees.constFind(application);
    if (tree == m_rememberedTrees.cend() || !tree->contains(windowPath) ||
        m_windowsReadAhead.contains(application + windowPath))
        return;
    m_windowsReadAhead.insert(application + windowPath);

    // Everything remembered below the window, level by level.
    struct Remembered {
        QString path;
        std::size_t parent = 0;
        GObjectPtr<AtspiAccessible> accessible;
        bool shown = false;
    };
    std::vector<Remembered> nodes;
    nodes.push_back({windowPath, 0, nullptr, true});
    for (std::size_t i = 0; i < nodes.size() && nodes.size() < rememberedAheadLimit; ++i) {
        const auto children = tree->constFind(nodes[i].path);
        if (children == tree->cend())
            continue;
        for (const QString& path : *children) {
            if (nodes.size() >= rememberedAheadLimit)
                break;
            nodes.push_back({path, i, AtspiBatchCalls::elementAt(window.accessible.get(), path), false});
        }
    }

    // One round for what every one of them is now, then one for what the walk reads of those shown.
    QList<AtspiAccessible*> asking;
    std::vector<std::size_t> askingAt;
    for (std::size_t i = 1; i < nodes.size(); ++i) {
        const auto known = m_prefetched.find(application + nodes[i].path);
        if (nodes[i].accessible && (known == m_prefetched.end() || !known->second.basics)) {
            asking.append(nodes[i].accessible.get());
            askingAt.push_back(i);
        }
    }
    // Its role once for its life; the states and name afresh.
    QHash<QString, QString>& roles = m_rememberedRoles[application];
    QList<AtspiBatchCalls::Wanted> basicsWanted;
    for (const std::size_t at : askingAt) {
        AtspiBatchCalls::Wanted wants;
        wants.extents = false;
        wants.role = !roles.contains(nodes[at].path);
        wants.states = true;
        wants.name = true;
        basicsWanted.append(wants);
    }
    const std::vector<AtspiBatchCalls::Details> answers =
        AtspiBatchCalls::details(asking, basicsWanted, window.timeoutMilliseconds);
    for (std::size_t k = 0; k < answers.size(); ++k) {
        const QString& path = nodes[askingAt[k]].path;
        if (answers[k].roleName)
            roles.insert(path, *answers[k].roleName);
        const auto role = roles.constFind(path);
        // An unanswered element is asked again when the walk gets there.
        if (role != roles.cend() && answers[k].states)
            m_prefetched[application + path].basics = AtspiBatchCalls::RoleAndStates{
                *role, answers[k].states, answers[k].name, std::nullopt, false};
    }

    QList<AtspiAccessible*> detailed;
    QList<AtspiBatchCalls::Wanted> wanted;
    std::vector<std::size_t> detailedAt;
    for (std::size_t i = 1; i < nodes.size(); ++i) {
        Remembered& node = nodes[i];
        const auto known = m_prefetched.find(application + node.path);
        if (!node.accessible || !nodes[node.parent].shown || known == m_prefetched.end() ||
            !known->second.basics || !known->second.basics->states)
            continue;
        const QSet<QString>& states = *known->second.basics->states;
        // The same showing rule as the window's own elements.
        node.shown = (states.contains(QStringLiteral("showing")) ||
                      (window.visibleCounts && states.contains(QStringLiteral("visible")))) &&
                     (!window.windowRelative || window.windowOrigin);
        if (!node.shown || known->second.details)
            continue;
        AtspiBatchCalls::Wanted wants = wantedOf(*known->second.basics, window.windowRelative);
        wants.children = !states.contains(QStringLiteral("manages-descendants"));
        detailed.append(node.accessible.get());
        wanted.append(wants);
        detailedAt.push_back(i);
    }
    std::vector<AtspiBatchCalls::Details> details =
        AtspiBatchCalls::details(detailed, wanted, window.timeoutMilliseconds);
    for (std::size_t k = 0; k < details.size(); ++k) {
        if (details[k].children)
            rememberChildren(detailed[static_cast<qsizetype>(k)], *details[k].children);
        m_prefetched[application + nodes[detailedAt[k]].path].details = std::move(details[k]);
    }
}
