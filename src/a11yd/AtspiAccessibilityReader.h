#pragma once

#include "AtspiBatchCalls.h"
#include "AtspiPopupOwners.h"
#include "GLibHandles.h"
#include "engine/StackedWindow.h"
#include "platform/AccessibilityReader.h"
#include "shared/RootPointMapping.h"

#include <QHash>
#include <QPointF>
#include <QRectF>
#include <QSet>

#include <atspi/atspi.h>

#include <chrono>
#include <functional>
#include <optional>
#include <unordered_map>

// The accessibility reader over AT-SPI (libatspi), in the AX vocabulary of the platform layer (the
// mapping is AtspiVocabulary's). Runs on the helper's GLib main loop; not thread-safe.
class AtspiAccessibilityReader final : public AccessibilityReader {
public:
    // Answers whether a top-level window of a process, at a frame in root coordinates, is minimized
    // even though its toolkit does not say so.
    using MinimizedWindowTest = std::function<bool(qint64 processIdentifier, const QRectF& rootFrame)>;
    // The top-level windows on screen, topmost first.
    using WindowStack = std::function<QList<StackedWindow>()>;

    // Sequential: one blocking libatspi call at a time, the plain walk the batched one must equal.
    explicit AtspiAccessibilityReader(MinimizedWindowTest minimizedWindowTest = {},
                                      WindowStack windowStack = {}, bool sequential = false);

    using Deadline = std::chrono::steady_clock::time_point;
    // Starts a request: frames are reported in its points, and the window stack is read afresh. A
    // request that must answer by a deadline waits for no call much beyond it.
    void beginRequest(const RootPointMapping& mapping, std::optional<Deadline> answerBy = std::nullopt);

    AccessibilityElement applicationElement(qint64 processIdentifier) override;
    void setMessagingTimeout(const AccessibilityElement& element, double seconds) override;
    AccessibilityValue attributeValue(const AccessibilityElement& element, const QString& attribute) override;
    QList<AccessibilityElement> attributeValues(const AccessibilityElement& element, const QString& attribute,
                                                int index, int maximumCount) override;
    // Only "AXEnhancedUserInterface" set to true, on any element: see requestFullTree().
    bool setAttributeValue(const AccessibilityElement& element, const QString& attribute,
                           bool value) override;
    std::optional<QStringList> actionNames(const AccessibilityElement& element) override;
    AccessibilityElement elementAtPosition(const AccessibilityElement& application, QPointF point) override;
    int unansweredReads() const override { return m_unansweredReads; }

private:
    class Element;
    class BlockingCall;

    // Bounds each search of the windows' trees for what a popup window shows.
    static constexpr int popupSearchVisits = 600;
    static constexpr int popupSearchDepth = 40;

    // How an element's extents are put on screen: from its window's origin (window-relative
    // toolkits), at a scale, moved by a shift.
    struct Placement {
        std::optional<QPointF> windowOrigin;
        qreal scale = 1;
        QPointF shift;
    };

    struct StackedAccessibleWindow;

    AccessibilityElement applicationElementOf(AtspiAccessible* owned, qint64 processIdentifier);
    AccessibilityElement wrap(AtspiAccessible* owned, int timeoutMilliseconds) const;
    // An element of the same window as another: it shares its placement and showing rule.
    AccessibilityElement wrapBeside(AtspiAccessible* owned, const Element& relative) const;
    // Sets libatspi's time-out for a call on the element's behalf, and returns it.
    int useTimeoutOf(const Element& element);
    QString roleName(Element& element);
    QSet<QString> states(Element& element);
    bool isOnScreen(Element& element);
    std::optional<QRectF> extents(Element& element);
    // Waits a moment for bounds not known yet; false once this request has waited long enough.
    bool waitForBounds();
    std::optional<QRectF> rootFrame(Element& element);
    const QList<StackedWindow>& windowStack();
    const QList<StackedAccessibleWindow>& stackedWindows(Element& application);
    struct PopupContents;
    const PopupContents& popupContents(const QList<StackedAccessibleWindow>& windows,
                                       const StackedWindow& popup);
    AccessibilityElement elementInPopup(Element& application, const StackedWindow& popup, QPointF rootPoint);
    AccessibilityElement hitTest(const AccessibilityElement& window, QPointF rootPoint);
    std::optional<QStringList> rawActionNames(Element& element);
    QString axRole(Element& element);
    bool opensPopup(Element& element);
    AccessibilityValue value(Element& element);
    bool isSelected(Element& element);
    bool isMinimized(Element& element);
    QList<AccessibilityElement> children(Element& element, int index, int maximumCount);
    std::optional<QList<AccessibilityElement>> batchedChildren(Element& element, int index, int maximumCount);
    struct Prefetched {
        std::optional<AtspiBatchCalls::RoleAndStates> basics;
        std::optional<AtspiBatchCalls::Details> details;
    };
    struct AheadNode;
    void takeDetails(Element& element, const AtspiBatchCalls::Details& details);
    void prefetch(Element& parent, const QList<AccessibilityElement>& children,
                  const AtspiBatchCalls::ApplicationCache* cache, const QStringList& cachedPaths);
    const AtspiBatchCalls::ApplicationCache* applicationCache(Element& element);
    // The children of an element as just read, kept for later requests.
    void rememberChildren(const QString& application, const QString& path, QStringList childPaths);
    void rememberChildren(AtspiAccessible* parent, const AtspiAccessibleList& children);
    bool remembers(const QString& application) const;
    // Forgets the applications that are gone from the bus.
    void forgetApplicationsBut(const QSet<QString>& present);
    // Asks at once about everything remembered below a window, as it is now.
    void readAheadFromMemory(Element& window);
    // Asks the application which of a window's elements show, then everything the walk reads of
    // them, in a few rounds; false when the application cannot tell (no Collection interface).
    bool readShownAtOnce(Element& window);
    AccessibilityElement parent(Element& element);
    std::optional<QString> placeholder(Element& element);
    std::optional<QString> textContent(Element& element);
    bool requestFullTree(Element& element);
    // Parts placed in units or from an origin of their own (AtspiAccessibilityReaderPlacement.cpp).
    static bool isLibreOffice(qint64 processIdentifier);
    static Placement placementOf(const Element& element);
    static void placeAsHolder(Element& element, const Placement& placement);
    void placeChildren(Element& holder, const QList<AccessibilityElement>& children);
    void placeBeside(Element& child, Element& holder);
    QList<StackedAccessibleWindow> popoverSurfaces(const QList<StackedAccessibleWindow>& windows,
                                                   qint64 processIdentifier);
    std::optional<AccessibilityElement> popoverAt(const AccessibilityElement& window, QPointF rootPoint);
    AccessibilityElement childDrawnAt(Element& element, QPointF rootPoint);
    AccessibilityElement webAreaAbove(Element& element);

    MinimizedWindowTest m_minimizedWindowTest;
    WindowStack m_windowStackSource;
    RootPointMapping m_mapping;
    std::optional<QList<StackedWindow>> m_windowStack;
    // What each open popup window shows, by window, read once per request.
    QHash<quint32, std::shared_ptr<PopupContents>> m_popups;
    // Where GTK 4's open popovers place what they hold, by bus name and path, once found.
    QHash<QString, QPointF> m_popoverOrigins;
    // The path of the popover each popup surface showed, by window, kept between requests.
    QHash<quint32, QString> m_popoversBySurface;
    AtspiPopupOwners m_popupOwners;
    // What each application's cache interface held, by bus name, read once per request.
    QHash<QString, std::optional<AtspiBatchCalls::ApplicationCache>> m_caches;
    // Caches asked for as soon as the application was found, by bus name, until first needed.
    QHash<QString, AtspiBatchCalls::PendingCache> m_pendingCaches;
    // What was asked in advance about elements further down the tree, by bus name and path.
    std::unordered_map<QString, Prefetched> m_prefetched;
    // Each application's windows as read for this request, by bus name.
    std::unordered_map<QString, std::vector<AtspiPopupOwners::KnownWindow>> m_knownWindows;
    // The process of each application's bus name, asked once.
    QHash<QString, qint64> m_processesByBusName;
    // Each application's tree as last read, by bus name: the children of each element, by path. It
    // tells a later request what to ask at once rather than level by level; every answer is fresh.
    QHash<QString, QHash<QString, QStringList>> m_rememberedTrees;
    // Windows read ahead in this request, by bus name and path.
    QSet<QString> m_windowsReadAhead;
    // The role of each element read, by bus name and path: an element keeps its role for life.
    QHash<QString, QHash<QString, QString>> m_rememberedRoles;
    // Applications that cannot tell which of their elements show, by bus name.
    QSet<QString> m_withoutCollection;
    // Applications whose shown elements were read at once in this request: their cache is not needed.
    QSet<QString> m_readAtOnce;
    // When the request must answer by, and until when it waits for bounds not known yet.
    std::optional<Deadline> m_answerBy;
    std::optional<Deadline> m_boundsWaitEnds;
    // Elements whose bounds stayed unknown through a whole wait, by bus name and path.
    QSet<QString> m_boundsNeverKnown;
    int m_unansweredReads = 0;
    bool m_sequential = false;
};
