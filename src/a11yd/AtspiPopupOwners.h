#pragma once

#include <QHash>
#include <QSet>
#include <QString>

#include "AtspiBatchCalls.h"
#include "GLibHandles.h"

#include <atspi/atspi.h>

#include <optional>
#include <vector>

// Which elements a popover opens from. GTK 3 keeps a window's popovers as direct children of the
// window, each related to the element it opens from by "popup for", and says nothing on the element
// itself. Each application's windows are read once, on the first question about it, until clear().
class AtspiPopupOwners {
public:
    // Reads at most this many windows of an application and children of each window.
    static constexpr int windowLimit = 16;
    static constexpr int childLimit = 64;

    // Batched: each round of calls goes out at once (the windows, their children, the relations);
    // else one blocking call at a time.
    explicit AtspiPopupOwners(bool batched = true)
        : m_batched(batched) {}

    // An application's window as the reader already knows it, with its children once fetched.
    struct KnownWindow {
        GObjectPtr<AtspiAccessible> window;
        std::optional<AtspiAccessibleList> children;
    };

    // The windows known already spare asking for them (and for their children where known).
    bool opensPopover(AtspiAccessible* element, int timeoutMilliseconds,
                      const std::vector<KnownWindow>* knownWindows = nullptr);
    // Asks now for what a later question about the application will read, where the windows'
    // children are all known: the application answers while the reader does other work.
    void askAhead(const QString& application, const std::vector<KnownWindow>& knownWindows,
                  int timeoutMilliseconds);
    void clear() {
        m_ownersByApplication.clear();
        m_askedAhead.clear();
    }

private:
    QSet<QString> readOwners(AtspiAccessible* element);
    QSet<QString> readOwnersBatched(AtspiAccessible* application, int timeoutMilliseconds,
                                    const std::vector<KnownWindow>* knownWindows);
    static QSet<QString> ownersIn(const QList<QStringList>& targets);

    // The relation sets asked ahead, by bus name.
    QHash<QString, std::vector<AtspiBatchCalls::PendingCall>> m_askedAhead;

    // Bus name of the application → object paths of the elements its popovers open from.
    QHash<QString, QSet<QString>> m_ownersByApplication;
    bool m_batched = true;
};
