/*
 * Turns the engine's questions about on-screen elements into requests to a helper and decodes the
 * answers. Each question first checks on this side whether it is worth asking, then sends its
 * arguments with a time budget. The element list passes its display frame on as given, while the
 * snapping search flips its point on the way out and converts the match on the way back. The read
 * ahead is the exception in that its answer is dropped and its task is kept here.
 */
#include "engine/RemoteAccessibility.h"

#include "engine/AccessibilityHelperProtocol.h"
#include "engine/OnScreenElements.h"
#include "platform/AccessibilityHelperClient.h"
#include "platform/AccessibilityPermission.h"
#include "platform/FrontmostApplicationMonitor.h"
#include "platform/ScreenProvider.h"
#include "platform/WindowList.h"
#include "shared/Log.h"
#include "shared/ScreenCoordinates.h"

RemoteAccessibility::RemoteAccessibility(Dependencies dependencies)
    : m_dependencies(std::move(dependencies)) {}

RemoteAccessibility::~RemoteAccessibility() {
    // The other reads are awaited by callers who hold their tokens. This one has no caller, so it
    // has to be cancelled here.
    m_readAhead.cancel();
}

// Empty both without a monitor and when the monitor reports no application; the callers treat the
// two alike.
std::optional<qint64> RemoteAccessibility::frontmostProcessIdentifier() const {
    if (!m_dependencies.frontmostApplication)
        return std::nullopt;
    const auto application = m_dependencies.frontmostApplication->frontmostApplication();
    return application ? std::optional<qint64>(application->processIdentifier) : std::nullopt;
}

QCoro::Task<QList<OnScreenElementDescription>>
RemoteAccessibility::readOnScreenClickableElements(QList<qint64> processIdentifiers, QRectF displayFrame,
                                                   QSizeF screenshotSize, CancellationToken token) {
    const ElementListReading reading = co_await requestOnScreenClickableElements(
        std::move(processIdentifiers), displayFrame, screenshotSize, std::move(token));
    reading.log();
    co_return reading.elements;
}

QCoro::Task<ElementListReading>
RemoteAccessibility::requestOnScreenClickableElements(QList<qint64> processIdentifiers, QRectF displayFrame,
                                                      QSizeF screenshotSize, CancellationToken token) {
    // Without trust or with a display that has no area, the helper is not asked and the reading is
    // left at its defaults.
    if (!m_dependencies.permission->isProcessTrusted() || displayFrame.width() == 0 ||
        displayFrame.height() == 0)
        co_return ElementListReading{};
    // Takes out every occurrence, duplicates included. If nothing is left the request still goes
    // out, whereas the read ahead stops at an empty list.
    processIdentifiers.removeAll(m_dependencies.ownProcessIdentifier);

    using namespace AccessibilityHelperProtocol;
    const QJsonObject arguments{{QStringLiteral("processIdentifiers"), encodeProcesses(processIdentifiers)},
                                {QStringLiteral("displayFrame"), encodeRect(displayFrame)},
                                {QStringLiteral("screenshotSize"), encodeSize(screenshotSize)}};
    const auto result = co_await m_dependencies.helper->request(readOnScreenClickableElementsOperation,
                                                                arguments, elementListBudget, token);
    // A failed request and an answer that cannot be decoded end alike, as no reading.
    const auto reading = result ? decodeReading(*result) : std::nullopt;
    // A cancelled request comes through here too, but adds no log line, since the caller gave it
    // up. The true in third place stands where a full answer puts isCut(), so a lost list is
    // marked as incomplete.
    if (!reading) {
        // The question goes out without the list; say so rather than look like an empty screen.
        co_return ElementListReading{
            {}, token.isCancelled() ? QStringList() : QStringList{elementListLossLogLine}, true};
    }
    // One line for each process that is not on the bus, then the line for the list itself. They
    // are only collected here; the caller decides when to log them.
    QStringList lines;
    for (const qint64 processIdentifier : reading->processesNotOnBus)
        lines.append(OnScreenElements::notOnAccessibilityBusLogLine(applicationName(processIdentifier)));
    lines.append(OnScreenElements::elementListLogLine(*reading));
    co_return ElementListReading{reading->elements, lines, reading->isCut()};
}

// Sends the same arguments as the full read, but under its own operation and with a budget of 3 s
// instead of 1 s.
void RemoteAccessibility::readClickableElementsAhead(QList<qint64> processIdentifiers, QRectF displayFrame,
                                                     QSizeF screenshotSize) {
    // A handle that was never started, or whose task has finished, lets a new read begin; a task
    // still running makes the call return at once.
    if ((m_readAhead.isSet() && !m_readAhead.isFinished()) ||
        !m_dependencies.permission->isProcessTrusted() || displayFrame.width() == 0 ||
        displayFrame.height() == 0)
        return;
    processIdentifiers.removeAll(m_dependencies.ownProcessIdentifier);
    if (processIdentifiers.isEmpty())
        return;
    using namespace AccessibilityHelperProtocol;
    const QJsonObject arguments{{QStringLiteral("processIdentifiers"), encodeProcesses(processIdentifiers)},
                                {QStringLiteral("displayFrame"), encodeRect(displayFrame)},
                                {QStringLiteral("screenshotSize"), encodeSize(screenshotSize)}};
    // The lambda holds the helper pointer and a copy of the arguments instead of this, so the
    // waiting task touches no member of this object. The helper must outlive the task.
    AccessibilityHelperClient* helper = m_dependencies.helper;
    TaskHandle::start(m_readAhead, [helper, arguments](CancellationToken token) -> QCoro::Task<> {
        co_await helper->request(readElementsAheadOperation, arguments, readAheadBudget, token);
    });
}

// Only the frontmost application's name is at hand, so other processes go by number: 412 gives
// "Process 412", or its name followed by "(process 412)" when it is in front and has one.
QString RemoteAccessibility::applicationName(qint64 processIdentifier) const {
    const auto frontmost = m_dependencies.frontmostApplication
                               ? m_dependencies.frontmostApplication->frontmostApplication()
                               : std::nullopt;
    if (frontmost && frontmost->processIdentifier == processIdentifier && !frontmost->localizedName.isEmpty())
        return frontmost->localizedName + QStringLiteral(" (process %1)").arg(processIdentifier);
    return QStringLiteral("Process %1").arg(processIdentifier);
}

QCoro::Task<std::optional<AccessibilityClickableElementMatch>>
RemoteAccessibility::findClickableElement(QPointF near, qreal radius, CancellationToken token) {
    if (!m_dependencies.permission->isProcessTrusted())
        co_return std::nullopt;
    // The same height serves to flip the guess and to convert the match after the await. Reading
    // the screens again there could shift the match if the displays changed in between.
    const qreal primaryHeight =
        AccessibilityElementLocator::primaryDisplayHeight(m_dependencies.screens->screens());
    const QPointF guess = ScreenCoordinates::flipped(near, primaryHeight);
    // A missing window list is passed as an empty one, which leaves the frontmost process to go
    // by.
    const QList<qint64> candidates = AccessibilityElementLocator::candidateApplicationProcesses(
        m_dependencies.windowList ? m_dependencies.windowList->onScreenWindows() : QList<WindowInfo>(),
        frontmostProcessIdentifier(), m_dependencies.ownProcessIdentifier, guess);
    if (candidates.isEmpty())
        co_return std::nullopt;

    using namespace AccessibilityHelperProtocol;
    const QJsonObject arguments{{QStringLiteral("processIdentifiers"), encodeProcesses(candidates)},
                                {QStringLiteral("point"), encodePoint(guess)},
                                {QStringLiteral("radius"), radius}};
    const auto result = co_await m_dependencies.helper->request(findClickableElementOperation, arguments,
                                                                snappingBudget, token);
    const auto match = result ? decodeFrameMatch(*result) : std::nullopt;
    // Two layers of optional: the outer one is empty when there was no usable answer, the inner
    // one when the answer holds no match.
    if (!match || !*match)
        co_return std::nullopt;
    co_return AccessibilityElementLocator::appKitMatch(**match, primaryHeight);
}

// Answers false in each doubtful case: no trust, no frontmost application, our own process in
// front, or no answer within the budget.
QCoro::Task<bool> RemoteAccessibility::isFrontmostWebPageLoading(CancellationToken token) {
    if (!m_dependencies.permission->isProcessTrusted())
        co_return false;
    const std::optional<qint64> frontmost = frontmostProcessIdentifier();
    if (!frontmost || *frontmost == m_dependencies.ownProcessIdentifier)
        co_return false;
    const QJsonObject arguments{{QStringLiteral("processIdentifier"), *frontmost}};
    const auto result = co_await m_dependencies.helper->request(
        AccessibilityHelperProtocol::isWebPageLoadingOperation, arguments, webPageLoadingBudget, token);
    co_return result && result->toBool();
}
