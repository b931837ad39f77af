// Waiting for the screen to settle before a walkthrough step: small grey thumbnails of the display
// under the mouse until two in a row are nearly identical and no web page is loading, within 8 s.
#include "engine/CompanionManager.h"

#include "engine/RemoteAccessibility.h"
#include "engine/ScreenSettleThumbnail.h"
#include "shared/BuildConfig.h"
#include "shared/Log.h"
#include "shared/ScreenCoordinates.h"

#include <QPointer>

namespace {

// All three are in seconds. The maximum is tested once a round, so a slow capture can carry the
// wait past it.
constexpr double pollInterval = 0.2;
constexpr double minimumWait = 0.4;
constexpr double maximumWait = 8.0;

} // namespace

// A point on no screen gives the first screen, and an empty screen list gives a default
// descriptor, so callers get no sign of a miss.
ScreenDescriptor CompanionManager::screenContainingPoint(QPointF point) const {
    const QList<ScreenDescriptor> screens = m_environment.screens->screens();
    for (const ScreenDescriptor& screen : screens) {
        if (ScreenCoordinates::frameContains(screen.frame, point))
            return screen;
    }
    return screens.isEmpty() ? ScreenDescriptor() : screens.constFirst();
}

// Without a source, screens, content or displays the result is nullopt, and waitForScreenToSettle
// then goes on without comparing thumbnails.
QCoro::Task<std::optional<CompanionManager::SettleContentFilter>>
CompanionManager::cursorDisplayContentFilter() {
    ScreenCaptureSource* source = m_environment.screenCapture;
    if (!source || !m_environment.screens)
        co_return std::nullopt;
    // The manager may be destroyed while the coroutine is suspended. The guarded pointer is then
    // null, and it is tested before any member is used again.
    const QPointer<CompanionManager> self(this);
    const Result<ShareableContent> content = co_await source->shareableContent();
    if (!self || !content || content->displays.isEmpty())
        co_return std::nullopt;
    const quint32 displayNumber =
        screenContainingPoint(m_environment.screens->mouseLocation()).displayIdentifier;
    SettleContentFilter filter;
    // Remains the choice when no display carries the screen's identifier.
    filter.display = content->displays.constFirst();
    for (const ShareableDisplay& display : content->displays) {
        if (display.displayIdentifier == displayNumber) {
            filter.display = display;
            break;
        }
    }
    // Our overlay and panels never count as changes.
    const QString ownIdentifier = QString::fromUtf8(BuildConfig::bundleIdentifier);
    for (const ShareableWindow& window : content->windows) {
        if (window.owningApplication && window.owningApplication->applicationIdentifier == ownIdentifier)
            filter.excludedWindows.append(window.windowIdentifier);
    }
    co_return filter;
}

// Uses no member after its suspension, so it needs no guard of its own; the caller checks
// afterwards. The filter is taken by value so that the coroutine owns it.
QCoro::Task<std::optional<QByteArray>> CompanionManager::captureSettleThumbnail(SettleContentFilter filter) {
    const Result<QImage> image = co_await m_environment.screenCapture->captureDisplay(
        filter.display, filter.excludedWindows, ScreenSettleThumbnail::captureSize);
    if (!image)
        co_return std::nullopt;
    co_return ScreenSettleThumbnail::fromImage(image.value());
}

// Returns the same way whether the screen settled, time ran out or the token was cancelled, so a
// caller that must tell them apart has to look at the token itself.
QCoro::Task<> CompanionManager::waitForScreenToSettle(CancellationToken token) {
    const QPointer<CompanionManager> self(this);
    Clock& clock = *m_environment.clock;
    const Clock::Duration start = clock.now();
    const std::optional<SettleContentFilter> filter = co_await cursorDisplayContentFilter();
    if (!self)
        co_return;
    std::optional<QByteArray> previous;
    int stableCount = 0;
    bool readAheadStarted = false;
    while (true) {
        if (toSeconds(clock.now() - start) >= maximumWait) {
            Log::line(QStringLiteral("⏳ Screen still changing after ") +
                      QString::number(maximumWait, 'f', 1) + QStringLiteral("s — capturing anyway"));
            co_return;
        }
        if (token.isCancelled())
            co_return;
        if (filter) {
            const std::optional<QByteArray> thumbnail = co_await captureSettleThumbnail(*filter);
            if (!self)
                co_return;
            // A failed thumbnail counts as stable, so a screen that cannot be read does not hold
            // the step until the time limit.
            if (!thumbnail) {
                stableCount = 1;
            } else if (previous) {
                // Each thumbnail is compared with the last one obtained. If captures took no time,
                // a still screen would give count 0 at 0 s, 1 at 0.2 s and 2 at 0.4 s, where the
                // minimum wait is also met; any change resets the count to 0.
                stableCount =
                    ScreenSettleThumbnail::isStable(*previous, *thumbnail).stable ? stableCount + 1 : 0;
                previous = thumbnail;
            } else {
                stableCount = 0;
                previous = thumbnail;
            }
        } else {
            stableCount = 1;
        }
        // Taken before the page query below, so time spent in that query counts only from the next
        // round.
        const double elapsed = toSeconds(clock.now() - start);
        bool loading = false;
        bool readingAhead = false;
        if (RemoteAccessibility* accessibility = remoteAccessibility()) {
            // Once the screen holds still, what it shows now is read ahead of the step, and waited for.
            if (stableCount > 0 && !readAheadStarted) {
                // Set once per wait: a screen that moves again later does not start a second read.
                readAheadStarted = true;
                readClickableElementsAhead(ReadAheadMoment::screenSettling);
            }
            // Asked after the read may have started, so a read begun in this round can already
            // hold the step back.
            readingAhead = accessibility->isReadingAhead();
            loading = co_await accessibility->isFrontmostWebPageLoading(token);
        }
        if (!self)
            co_return;
        if (elapsed >= minimumWait && stableCount > 0 && !loading && !readingAhead) {
            Log::line(QStringLiteral("⏳ Screen ready after ") + QString::asprintf("%.1f", elapsed) +
                      QStringLiteral("s"));
            co_return;
        }
        co_await sleepFor(clock, seconds(pollInterval), token);
        if (!self)
            co_return;
    }
}
