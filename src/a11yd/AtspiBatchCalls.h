#pragma once

#include <QHash>
#include <QList>
#include <QRect>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QStringList>

#include "GLibHandles.h"

#include <atspi/atspi.h>

#include <memory>
#include <optional>
#include <vector>

struct DBusPendingCall;

// AT-SPI calls sent straight over the accessibility bus, bypassing libatspi's one blocking call at a
// time: a child list in one message, and the same question to many elements sent all at once before
// any answer is awaited. An application answers in order, so a batch costs about one round trip.
class AtspiBatchCalls final {
public:
    // The element's children in one call, or nothing when the toolkit cannot answer that way.
    static std::optional<AtspiAccessibleList> children(AtspiAccessible* element, int timeoutMilliseconds);

    // The process of each element's application, asked of the accessibility bus all at once; nothing
    // where unknown.
    static QList<std::optional<qint64>> processIdentifiers(const QList<AtspiAccessible*>& elements,
                                                           int timeoutMilliseconds);
    // Each element's children, all asked at once.
    static std::vector<std::optional<AtspiAccessibleList>>
    childrenOfEach(const QList<AtspiAccessible*>& elements, int timeoutMilliseconds);
    // A call sent and not yet awaited.
    using PendingCall = std::shared_ptr<DBusPendingCall>;
    // The object paths each element names in its relations of one type, all asked at once; or asked
    // now and read later.
    static QList<QStringList> relationTargets(const QList<AtspiAccessible*>& elements, AtspiRelationType type,
                                              int timeoutMilliseconds);
    static std::vector<PendingCall> askRelationSets(const QList<AtspiAccessible*>& elements,
                                                    int timeoutMilliseconds);
    static QList<QStringList> relationTargets(const std::vector<PendingCall>& pending,
                                              AtspiRelationType type);
    // The children at the indices from first up to end, each asked for on its own but all at once: for
    // elements that answer for their children only one at a time. A child that cannot be read is left
    // out.
    static AtspiAccessibleList childrenAt(AtspiAccessible* element, int first, int end,
                                          int timeoutMilliseconds);

    struct RoleAndStates {
        std::optional<QString> roleName;
        std::optional<QSet<QString>> states;
        std::optional<QString> name;
        std::optional<QString> description;
        // The states went unanswered in time.
        bool unanswered = false;
    };
    // Each element's role name, state nicks and name, in the order given; unanswered ones stay
    // empty. The description, rarely wanted, is left to be asked for where it is.
    static QList<RoleAndStates> rolesAndStates(const QList<AtspiAccessible*>& elements,
                                               int timeoutMilliseconds);
    // What to ask of an element on screen.
    struct Wanted {
        bool extents = true;
        bool role = false;
        bool states = false;
        bool name = false;
        bool children = false;
        bool actions = false;
        bool description = false;
        // Its text content, up to a number of characters, and its text attributes.
        int textUpTo = 0;
        bool attributes = false;
    };
    // Each entry: nothing where not wanted or not answered in time; inside it, nothing where the element has
    // no such interface or gave no usable answer.
    struct Details {
        std::optional<QString> roleName;
        std::optional<QSet<QString>> states;
        std::optional<QString> name;
        std::optional<std::optional<QRectF>> extents;
        std::optional<AtspiAccessibleList> children;
        std::optional<std::optional<QStringList>> actions;
        std::optional<std::optional<QString>> description;
        std::optional<std::optional<QString>> text;
        std::optional<std::optional<QHash<QString, QString>>> attributes;
    };
    // Extents of (-1, -1, -1, -1): where the element is is not known yet (a browser's page element
    // before the page's process has told it).
    static bool boundsNotKnownYet(const QRect& bounds) { return bounds == QRect(-1, -1, -1, -1); }
    // The frame of extents as answered; nothing for the absurd ones hidden elements report.
    static std::optional<QRectF> frameOf(const QRect& bounds);
    // What is wanted of each element: every first question goes out at once, then those that depend
    // on an answer (action names, the text).
    static std::vector<Details> details(const QList<AtspiAccessible*>& elements, const QList<Wanted>& wanted,
                                        int timeoutMilliseconds);
    // What an application's cache interface holds of one element.
    struct CachedElement {
        QString name;
        QString description;
        QString roleName;
        QSet<QString> states;
        int childCount = 0;
    };
    // The elements an application's cache holds, with each parent's cached children in order: only
    // children the cache holds completely (all of the parent's count) are listed.
    struct ApplicationCache {
        QHash<QString, CachedElement> elements;
        QHash<QString, QStringList> children;
    };
    // The cache asked for and not yet awaited: the application builds its answer while the
    // reader does other work.
    using PendingCache = PendingCall;
    static PendingCache askApplicationCache(AtspiAccessible* element, int timeoutMilliseconds);
    // Nothing when the application offers no cache.
    static std::optional<ApplicationCache> applicationCache(const PendingCache& pending);
    // The object paths of the element's descendants that are showing, in the tree's order, in one
    // call to the application's Collection interface; nothing when it has none or did not answer.
    struct Showing {
        std::optional<QStringList> paths;
        // The application has no such interface (rather than no time to answer).
        bool unsupported = false;
    };
    static Showing showingDescendants(AtspiAccessible* element, int timeoutMilliseconds);
    // The element of the application at a path.
    static GObjectPtr<AtspiAccessible> elementAt(AtspiAccessible* sibling, const QString& path);

    // Nicks of the states in a state bit set as libatspi numbers them.
    static QSet<QString> stateNames(quint64 bits);
};
