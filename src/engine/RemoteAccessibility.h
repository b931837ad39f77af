#pragma once

#include "engine/AccessibilityClickableElementMatch.h"
#include "engine/AccessibilityElementLocator.h"
#include "engine/ElementListReading.h"
#include "engine/OnScreenElementDescription.h"
#include "shared/CancellationToken.h"
#include "shared/Clock.h"
#include "shared/Task.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class AccessibilityHelperClient;
class AccessibilityPermission;
class FrontmostApplicationMonitor;
class ScreenProvider;
class WindowList;

// The engine's accessibility reads, run by the helper process next to the accessibility bus and
// awaited here without blocking. A helper that is down or too slow gives the "nothing found" answer.
class RemoteAccessibility {
public:
    // The walk's own 0.5 s, one messaging time-out on top, and the trip through the pipe.
    static constexpr Clock::Duration elementListBudget = seconds(1.0);
    // The snapping search has no wall-clock limit of its own; past this it counts as no match.
    static constexpr Clock::Duration snappingBudget = seconds(2.0);
    static constexpr Clock::Duration webPageLoadingBudget = seconds(1.0);
    // A read ahead of a question gives way to any request that comes meanwhile.
    static constexpr Clock::Duration readAheadBudget = seconds(3.0);
    // Logged when the helper gave no element list within the budget.
    static inline const QString elementListLossLogLine =
        QStringLiteral("♿️ Element list lost: the accessibility helper gave no answer in time");

    struct Dependencies {
        AccessibilityHelperClient* helper = nullptr;
        AccessibilityPermission* permission = nullptr;
        ScreenProvider* screens = nullptr;
        // Where snapping looks and which page the loading test reads; without them, nowhere.
        WindowList* windowList = nullptr;
        FrontmostApplicationMonitor* frontmostApplication = nullptr;
        qint64 ownProcessIdentifier = 0;
    };

    explicit RemoteAccessibility(Dependencies dependencies);
    ~RemoteAccessibility();

    // The clickable elements of the processes, in order, on a display (frame in top-left points) with
    // centres in pixels of a screenshot of screenshotSize; logs the count. Never our own process.
    QCoro::Task<QList<OnScreenElementDescription>>
    readOnScreenClickableElements(QList<qint64> processIdentifiers, QRectF displayFrame,
                                  QSizeF screenshotSize, CancellationToken token = {});
    // The same read, not yet logged.
    QCoro::Task<ElementListReading> requestOnScreenClickableElements(QList<qint64> processIdentifiers,
                                                                     QRectF displayFrame,
                                                                     QSizeF screenshotSize,
                                                                     CancellationToken token = {});

    // Reads the same list ahead of a question, so that the question's own read meets applications
    // already known and answering quickly; nothing is logged or kept here. Not doubled while one is
    // under way.
    void readClickableElementsAhead(QList<qint64> processIdentifiers, QRectF displayFrame,
                                    QSizeF screenshotSize);
    bool isReadingAhead() const { return m_readAhead.isSet() && !m_readAhead.isFinished(); }

    // The clickable element nearest to a guess in global points, within radius points.
    QCoro::Task<std::optional<AccessibilityClickableElementMatch>>
    findClickableElement(QPointF near, qreal radius, CancellationToken token = {});

    // Whether the frontmost application's focused window shows a web page that is still loading.
    QCoro::Task<bool> isFrontmostWebPageLoading(CancellationToken token = {});

private:
    std::optional<qint64> frontmostProcessIdentifier() const;
    // How a process is named in the log: by its application's name where known.
    QString applicationName(qint64 processIdentifier) const;

    Dependencies m_dependencies;
    TaskHandle m_readAhead;
};
