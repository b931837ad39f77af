#pragma once

#include "engine/OnScreenElementDescription.h"
#include "platform/AccessibilityReader.h"
#include "shared/Clock.h"

#include <QHash>
#include <QList>
#include <QRectF>
#include <QSet>
#include <QSizeF>
#include <QString>

#include <optional>

// The clickable elements of the applications on screen, read from their accessibility trees and
// rendered as a section of the prompt.
namespace OnScreenElements {

inline constexpr Clock::Duration readingDeadline = seconds(0.5);
inline constexpr int visitBudget = 2500;
inline constexpr int maximumDepth = 30;
inline constexpr int maximumListedElements = 150;
inline constexpr double messagingTimeoutSeconds = 0.2;
inline constexpr double duplicateDistanceInPixels = 12;
inline constexpr int maximumNameLength = 40;

// Roles clickable by role, roles clickable only with the press action, and the kind words.
const QSet<QString>& listedClickableRoles();
const QSet<QString>& pressableRoles();
const QHash<QString, QString>& roleKindTable();

struct Reading {
    QList<OnScreenElementDescription> elements;
    int visited = 0;
    // Why the list may miss elements on screen: the walk stopped at the time or visit budget with
    // more to read, or elements went unread because the application did not answer in time, even
    // when asked again. A whole read has none of these.
    bool deadlinePassed = false;
    bool visitBudgetSpent = false;
    int unanswered = 0;
    // Processes that have no application on the accessibility bus (yet).
    QList<qint64> processesNotOnBus;

    bool isCut() const { return deadlinePassed || visitBudgetSpent || unanswered > 0; }
};

// Walks the menu bar and the windows of each process in order (topmost first), within the budgets,
// and returns the de-duplicated elements whose centres lie in the visible part of their window on the
// display and outside the application's windows above it.
// displayFrame is in top-left points; centres are in pixels of a screenshot of screenshotSize.
// A read ahead of a question, which no one waits for, may take longer (budget).
Reading readOnScreenClickableElements(AccessibilityReader& reader, const Clock& clock,
                                      const QList<qint64>& processIdentifiers, const QRectF& displayFrame,
                                      const QSizeF& screenshotSize, Clock::Duration budget = readingDeadline);

bool isClickableAccessibilityElement(AccessibilityReader& reader, const AccessibilityElement& element,
                                     const QString& role);
std::optional<QString> accessibilityElementName(AccessibilityReader& reader,
                                                const AccessibilityElement& element, const QString& role);
std::optional<QString> firstChildText(AccessibilityReader& reader, const AccessibilityElement& element,
                                      int levels);
QString accessibilityKindDescription(AccessibilityReader& reader, const AccessibilityElement& element,
                                     const QString& role);

// The log line of one reading: the Part's counts, and what the walk missed when it was cut.
QString elementListLogLine(const Reading& reading);
// Logged for a process read whose application is not on the accessibility bus.
QString notOnAccessibilityBusLogLine(const QString& application);
// "Name" kind (x,y)
QString elementPromptLine(const OnScreenElementDescription& element);
// The whole section; nothing for an empty list.
std::optional<QString> clickableElementsPromptSection(const QList<OnScreenElementDescription>& elements,
                                                      const QString& screenName);

} // namespace OnScreenElements
