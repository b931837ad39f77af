// Reading a window's shown elements at once: the application says in one call which of its elements
// show, and everything the walk reads of them is asked in two more rounds, instead of one round per
// level of the tree for every element there (most of which do not show).
#include "AtspiAccessibilityReader.h"

#include "AtspiAccessibilityReaderElement.h"
#include "platform/atspi/AtspiVocabulary.h"

namespace {

// Past this many, the shown elements are read as the walk goes (a long web page, say).
constexpr qsizetype shownAtOnceLimit = 3000;

} // namespace

bool AtspiAccessibilityReader::readShownAtOnce(Element& window) {
    const QString application = busNameOf(window.accessible.get());
    const QString windowPath = pathOf(window.accessible.get());
    // GTK 4 has no such interface and shows by "visible" too.
    if (application.isEmpty() || window.windowRelative || m_withoutCollection.contains(application))
        return false;
    if (m_windowsReadAhead.contains(application + windowPath))
        return true;
    const AtspiBatchCalls::Showing showing =
        AtspiBatchCalls::showingDescendants(window.accessible.get(), window.timeoutMilliseconds);
    if (showing.unsupported)
        m_withoutCollection.insert(application);
    if (!showing.paths || showing.paths->size() > shownAtOnceLimit)
        return false;
    m_windowsReadAhead.insert(application + windowPath);
    m_readAtOnce.insert(application);
    QHash<QString, QString>& roles = m_rememberedRoles[application];

    // What the walk reads first of every shown element (its role only once for its life).
    const QSet<QString> shown(showing.paths->cbegin(), showing.paths->cend());
    std::vector<GObjectPtr<AtspiAccessible>> held;
    QList<AtspiAccessible*> elements;
    QStringList paths;
    QList<AtspiBatchCalls::Wanted> wanted;
    for (const QString& path : *showing.paths) {
        if (path == windowPath)
            continue;
        GObjectPtr<AtspiAccessible> accessible = AtspiBatchCalls::elementAt(window.accessible.get(), path);
        if (!accessible)
            continue;
        AtspiBatchCalls::Wanted wants;
        wants.role = !roles.contains(path);
        wants.states = true;
        wants.name = true;
        wants.children = true;
        elements.append(accessible.get());
        paths.append(path);
        wanted.append(wants);
        held.push_back(std::move(accessible));
    }
    std::vector<AtspiBatchCalls::Details> first =
        AtspiBatchCalls::details(elements, wanted, window.timeoutMilliseconds);

    // Then what depends on those answers: the actions, names and texts of the controls, and the
    // roles and states of the children left out of the shown answer (the walk visits them too).
    QList<AtspiAccessible*> more;
    QList<AtspiBatchCalls::Wanted> moreWanted;
    std::vector<std::pair<QString, bool>> moreOf;
    for (qsizetype i = 0; i < elements.size(); ++i) {
        AtspiBatchCalls::Details& answer = first[static_cast<std::size_t>(i)];
        const QString& path = paths[i];
        if (answer.roleName)
            roles.insert(path, *answer.roleName);
        AtspiBatchCalls::RoleAndStates basics;
        if (const auto role = roles.constFind(path); role != roles.cend())
            basics.roleName = *role;
        basics.states = answer.states;
        basics.name = answer.name;
        if (answer.children) {
            rememberChildren(elements[i], *answer.children);
            const std::size_t count =
                std::min(static_cast<std::size_t>(childrenReadAhead(basics)), answer.children->size());
            for (std::size_t c = 0; c < count; ++c) {
                AtspiAccessible* child = (*answer.children)[c].get();
                const QString childPath = pathOf(child);
                if (shown.contains(childPath) || m_prefetched.contains(application + childPath))
                    continue;
                // Its states are asked, not assumed from the answer above: an application's
                // collection may leave out what shows in another process (a browser's page).
                AtspiBatchCalls::Wanted wants;
                wants.extents = false;
                wants.role = !roles.contains(childPath);
                wants.states = true;
                more.append(child);
                moreWanted.append(wants);
                moreOf.emplace_back(childPath, false);
            }
        }
        // An element whose role or states went unanswered is asked again when the walk gets there.
        if (!basics.roleName || !basics.states)
            continue;
        m_prefetched[application + path].basics = basics;
        answer.roleName.reset();
        answer.states.reset();
        answer.name.reset();
        AtspiBatchCalls::Wanted wants = wantedOf(basics, false);
        wants.extents = false;
        if (wants.actions || wants.description || wants.textUpTo > 0 || wants.attributes) {
            more.append(elements[i]);
            moreWanted.append(wants);
            moreOf.emplace_back(path, true);
        }
        m_prefetched[application + path].details = std::move(answer);
    }
    std::vector<AtspiBatchCalls::Details> second =
        AtspiBatchCalls::details(more, moreWanted, window.timeoutMilliseconds);
    for (std::size_t k = 0; k < second.size(); ++k) {
        const auto& [path, isShown] = moreOf[k];
        if (!isShown) {
            // Not in the shown answer: its role and states only; what does show after all is read
            // as the walk goes.
            if (second[k].roleName)
                roles.insert(path, *second[k].roleName);
            const auto role = roles.constFind(path);
            if (role != roles.cend() && second[k].states)
                m_prefetched[application + path].basics = AtspiBatchCalls::RoleAndStates{
                    *role, std::move(second[k].states), std::nullopt, std::nullopt, false};
            continue;
        }
        AtspiBatchCalls::Details& details = *m_prefetched[application + path].details;
        details.actions = std::move(second[k].actions);
        details.description = std::move(second[k].description);
        details.text = std::move(second[k].text);
        details.attributes = std::move(second[k].attributes);
    }
    return true;
}
