#pragma once

#include <QHash>
#include <QSet>
#include <QString>

#include <atspi/atspi.h>

// Which elements a popover opens from. GTK 3 keeps a window's popovers as direct children of the
// window, each related to the element it opens from by "popup for", and says nothing on the element
// itself. Each application's windows are read once, on the first question about it, until clear().
class AtspiPopupOwners {
public:
    // Reads at most this many windows of an application and children of each window.
    static constexpr int windowLimit = 16;
    static constexpr int childLimit = 64;

    bool opensPopover(AtspiAccessible* element);
    void clear() { m_ownersByApplication.clear(); }

private:
    QSet<QString> readOwners(AtspiAccessible* element);

    // Bus name of the application → object paths of the elements its popovers open from.
    QHash<QString, QSet<QString>> m_ownersByApplication;
};
