/*
 * Tells whether a popover opens from an element, by collecting the targets of the "popup for"
 * relations that the children of an application's windows carry. opensPopover reads an
 * application's set of target paths on the first question and answers later ones from memory. The
 * set comes from relations that askAhead has already requested, from a batched read, or from one
 * call at a time when batching is off. For askAhead to save any waiting it must run before the
 * first question about that application.
 */
#include "AtspiPopupOwners.h"

#include "AtspiBatchCalls.h"
#include "AtspiObjectNames.h"
#include "GLibHandles.h"

#include <algorithm>

// The set is kept once read, an empty one included, so later calls for the same application send
// nothing and ignore the time-out and the known windows.
bool AtspiPopupOwners::opensPopover(AtspiAccessible* element, int timeoutMilliseconds,
                                    const std::vector<KnownWindow>* knownWindows) {
    if (!element)
        return false;
    const QString application = busNameOf(element);
    if (application.isEmpty())
        return false;
    auto it = m_ownersByApplication.find(application);
    if (it == m_ownersByApplication.end()) {
        QSet<QString> owners;
        if (const auto asked = m_askedAhead.find(application); m_batched && asked != m_askedAhead.end()) {
            // Waits here for what askAhead sent, under the time-outs set then. The entry is erased
            // afterwards because its replies can be taken only once.
            owners = ownersIn(AtspiBatchCalls::relationTargets(*asked, ATSPI_RELATION_POPUP_FOR));
            m_askedAhead.erase(asked);
        } else if (m_batched) {
            // The application's root by its well-known path, not by climbing the parents.
            const GObjectPtr<AtspiAccessible> root(
                AtspiBatchCalls::elementAt(element, QStringLiteral("/org/a11y/atspi/accessible/root")));
            // The root may be null, which readOwnersBatched handles.
            owners = readOwnersBatched(root.get(), timeoutMilliseconds, knownWindows);
        } else {
            owners = readOwners(element);
        }
        it = m_ownersByApplication.insert(application, owners);
    }
    // The path alone is enough, as the set holds only what this application's relations named.
    return it->contains(pathOf(element));
}

// Without knownWindows the application is asked for its windows. A list that is given is taken as
// it is, so an empty one gives no owners and the application is not asked.
QSet<QString> AtspiPopupOwners::readOwnersBatched(AtspiAccessible* application, int timeoutMilliseconds,
                                                  const std::vector<KnownWindow>* knownWindows) {
    QSet<QString> owners;
    // Owns the fetched windows and children while the lists below hold plain pointers to them, up
    // to the last call of the method.
    AtspiAccessibleList held;
    QList<AtspiAccessible*> firstWindows;
    QList<const AtspiAccessibleList*> knownChildren;
    if (knownWindows) {
        for (const KnownWindow& known : *knownWindows) {
            if (firstWindows.size() >= windowLimit)
                break;
            firstWindows.append(known.window.get());
            // Points into the caller's list, and null marks a window whose children have yet to be
            // asked for.
            knownChildren.append(known.children ? &*known.children : nullptr);
        }
    } else {
        auto windows =
            application ? AtspiBatchCalls::children(application, timeoutMilliseconds) : std::nullopt;
        if (!windows)
            return owners;
        for (GObjectPtr<AtspiAccessible>& window : *windows) {
            if (firstWindows.size() < windowLimit) {
                firstWindows.append(window.get());
                knownChildren.append(nullptr);
            }
            // Moving the handle does not move the object, so the pointer stored above stays valid.
            held.push_back(std::move(window));
        }
    }
    QList<AtspiAccessible*> unknown;
    for (qsizetype w = 0; w < firstWindows.size(); ++w) {
        if (!knownChildren[w])
            unknown.append(firstWindows[w]);
    }
    std::vector<std::optional<AtspiAccessibleList>> asked =
        AtspiBatchCalls::childrenOfEach(unknown, timeoutMilliseconds);
    QList<AtspiAccessible*> children;
    qsizetype next = 0;
    for (qsizetype w = 0; w < firstWindows.size(); ++w) {
        QList<AtspiAccessible*> windowChildren;
        if (knownChildren[w]) {
            for (const GObjectPtr<AtspiAccessible>& child : *knownChildren[w])
                windowChildren.append(child.get());
        } else {
            // The answers cover only the windows with unknown children, so they have an index of
            // their own. If the second and fourth of four windows are unknown, they read answers 0
            // and 1. The index moves on even where an answer is missing.
            if (std::optional<AtspiAccessibleList>& fetched = asked[next++]) {
                for (GObjectPtr<AtspiAccessible>& child : *fetched) {
                    windowChildren.append(child.get());
                    held.push_back(std::move(child));
                }
            }
        }
        // The limit applies to each window, so one with many children does not crowd out the next.
        children.append(windowChildren.mid(0, childLimit));
    }
    return ownersIn(
        AtspiBatchCalls::relationTargets(children, ATSPI_RELATION_POPUP_FOR, timeoutMilliseconds));
}

// Which child named a target does not matter here, and a target named by several is kept once.
QSet<QString> AtspiPopupOwners::ownersIn(const QList<QStringList>& targets) {
    QSet<QString> owners;
    for (const QStringList& paths : targets) {
        for (const QString& path : paths)
            owners.insert(path);
    }
    return owners;
}

void AtspiPopupOwners::askAhead(const QString& application, const std::vector<KnownWindow>& knownWindows,
                                int timeoutMilliseconds) {
    // Does nothing when the set is already known or requested, so repeated calls send no second
    // batch.
    if (!m_batched || application.isEmpty() || m_ownersByApplication.contains(application) ||
        m_askedAhead.contains(application))
        return;
    QList<AtspiAccessible*> children;
    int windows = 0;
    for (const KnownWindow& known : knownWindows) {
        if (windows++ >= windowLimit)
            break;
        // Gives up altogether when one of the first windows lacks its children: a set from the
        // others would be kept as if complete. opensPopover then reads it in full.
        if (!known.children)
            return;
        for (std::size_t i = 0; i < known.children->size() && i < static_cast<std::size_t>(childLimit); ++i)
            children.append((*known.children)[i].get());
    }
    // Returns without waiting; opensPopover collects the replies.
    m_askedAhead.insert(application, AtspiBatchCalls::askRelationSets(children, timeoutMilliseconds));
}

// The same search with one blocking call per step, skipping whatever cannot be read.
QSet<QString> AtspiPopupOwners::readOwners(AtspiAccessible* element) {
    QSet<QString> owners;
    GErrorSlot applicationError;
    const GObjectPtr<AtspiAccessible> application(
        atspi_accessible_get_application(element, applicationError.out()));
    if (!application)
        return owners;
    GErrorSlot windowCountError;
    // libatspi returns -1 for a count it could not read, and the loop then does not run. The
    // children below are counted the same way.
    const int windows =
        std::min(atspi_accessible_get_child_count(application.get(), windowCountError.out()), windowLimit);
    for (int w = 0; w < windows; ++w) {
        GErrorSlot windowError;
        const GObjectPtr<AtspiAccessible> window(
            atspi_accessible_get_child_at_index(application.get(), w, windowError.out()));
        if (!window)
            continue;
        GErrorSlot childCountError;
        const int children =
            std::min(atspi_accessible_get_child_count(window.get(), childCountError.out()), childLimit);
        for (int c = 0; c < children; ++c) {
            GErrorSlot childError;
            const GObjectPtr<AtspiAccessible> child(
                atspi_accessible_get_child_at_index(window.get(), c, childError.out()));
            if (!child)
                continue;
            GErrorSlot relationError;
            const AtspiRelationsPtr relations(
                atspi_accessible_get_relation_set(child.get(), relationError.out()));
            // A relation set that could not be read is null and ends the loop at once.
            for (guint r = 0; relations && r < relations->len; ++r) {
                AtspiRelation* relation = g_array_index(relations.get(), AtspiRelation*, r);
                if (atspi_relation_get_relation_type(relation) != ATSPI_RELATION_POPUP_FOR)
                    continue;
                for (int t = 0; t < atspi_relation_get_n_targets(relation); ++t) {
                    const GObjectPtr<AtspiAccessible> target(atspi_relation_get_target(relation, t));
                    if (target)
                        owners.insert(pathOf(target.get()));
                }
            }
        }
    }
    return owners;
}
