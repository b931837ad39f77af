#pragma once

#include "platform/AccessibilityReader.h"

#include <QtGlobal>

// Whether the web page in an application's focused window is still loading, read from the web
// area of its accessibility tree.
namespace WebPageLoading {

inline constexpr double messagingTimeoutSeconds = 0.25;
inline constexpr int webAreaSearchDepth = 8;
inline constexpr int webAreaSearchLimit = 250;

// Breadth first from the window, to maxDepth, looking at no more than 250 elements.
AccessibilityElement findWebArea(AccessibilityReader& reader, const AccessibilityElement& window,
                                 int maxDepth);

// Loading while "AXLoadingProgress" is below 1, else while "AXLoaded" is false; false when the
// application has no focused window or it holds no web area.
bool isWebPageLoading(AccessibilityReader& reader, qint64 processIdentifier);

} // namespace WebPageLoading
