/*
 * Finds the clickable element nearest to a guessed point by asking the accessibility trees of a
 * few candidate applications. candidateApplicationProcesses() picks the processes, and
 * findClickableElementFrame() probes each point from candidatePoints() against them in order. Each
 * probe is a hit test that may first descend out of a container and then climbs towards a
 * clickable ancestor. Distances are measured from the original guess, and appKitMatch() converts
 * the winner to bottom-left coordinates at the end. Nothing is kept between calls except the two
 * constant role sets.
 */
#include "engine/AccessibilityElementLocator.h"

#include "engine/AccessibilityFrames.h"
#include "platform/AccessibilityVocabulary.h"
#include "shared/ScreenCoordinates.h"

#include <cmath>
#include <numbers>

// Roles accepted without asking for the element's actions. An element of another role still counts
// if it offers the press action.
const QSet<QString>& AccessibilityElementLocator::clickableRoles() {
    static const QSet<QString> roles = {
        QStringLiteral("AXButton"),
        QStringLiteral("AXMenuItem"),
        QStringLiteral("AXMenuBarItem"),
        QStringLiteral("AXMenuButton"),
        QStringLiteral("AXPopUpButton"),
        QStringLiteral("AXCheckBox"),
        QStringLiteral("AXRadioButton"),
        QStringLiteral("AXLink"),
        QStringLiteral("AXDisclosureTriangle"),
        QStringLiteral("AXComboBox"),
        QStringLiteral("AXTextField"),
        QStringLiteral("AXTextArea"),
        QStringLiteral("AXSlider"),
        QStringLiteral("AXIncrementor"),
        QStringLiteral("AXRow"),
        QStringLiteral("AXCell"),
        QStringLiteral("AXTab"),
        QStringLiteral("AXSegment"),
        QStringLiteral("AXDockItem"),
        QStringLiteral("AXColorWell"),
    };
    return roles;
}

// These roles end the climb, even for an element that can be pressed, so a hit on empty window
// space does not snap to the window itself. A hit test that stops on one is first continued
// downwards by deepestChildAt().
const QSet<QString>& AccessibilityElementLocator::containerRoles() {
    static const QSet<QString> roles = {
        QStringLiteral("AXApplication"), QStringLiteral("AXWindow"),     QStringLiteral("AXWebArea"),
        QStringLiteral("AXScrollArea"),  QStringLiteral("AXSplitGroup"), QStringLiteral("AXLayoutArea"),
        QStringLiteral("AXSheet"),       QStringLiteral("AXDrawer"),     QStringLiteral("AXBrowser"),
        QStringLiteral("AXList"),        QStringLiteral("AXTable"),      QStringLiteral("AXOutline"),
        QStringLiteral("AXToolbar"),     QStringLiteral("AXMenuBar"),    QStringLiteral("AXMenu"),
    };
    return roles;
}

qreal AccessibilityElementLocator::primaryDisplayHeight(const QList<ScreenDescriptor>& screens) {
    return primaryScreenHeight(screens);
}

QList<qint64>
AccessibilityElementLocator::candidateApplicationProcesses(const QList<WindowInfo>& windowsFrontToBack,
                                                           std::optional<qint64> frontmostProcessIdentifier,
                                                           qint64 ownProcessIdentifier, QPointF point) {
    QList<qint64> candidates;
    for (const WindowInfo& window : windowsFrontToBack) {
        if (!window.ownerProcessIdentifier || *window.ownerProcessIdentifier == ownProcessIdentifier ||
            !window.bounds || !ScreenCoordinates::frameContains(*window.bounds, point))
            continue;
        // An all but transparent window does not hide what lies below it, so the search goes on to
        // the next window.
        if (window.alpha <= invisibleAlpha)
            continue;
        candidates.append(*window.ownerProcessIdentifier);
        // Windows further back are covered at this point, so just the topmost one counts.
        break;
    }
    // Comes second, so it is asked at a point only when the window's owner yields nothing there.
    if (frontmostProcessIdentifier && *frontmostProcessIdentifier != ownProcessIdentifier &&
        !candidates.contains(*frontmostProcessIdentifier))
        candidates.append(*frontmostProcessIdentifier);
    return candidates;
}

QList<QPointF> AccessibilityElementLocator::candidatePoints(QPointF guess, qreal radius) {
    QList<QPointF> points{guess};
    // A radius of 20 gives rings at 9 and 18, so 17 points with the guess; a radius below 9 gives
    // the guess alone.
    for (qreal ring = ringSpacing; ring <= radius; ring += ringSpacing) {
        for (int k = 0; k < 8; ++k) {
            const double angle = k * std::numbers::pi / 4;
            points.append({guess.x() + ring * std::cos(angle), guess.y() + ring * std::sin(angle)});
        }
    }
    return points;
}

std::optional<AccessibilityElementLocator::FrameMatch> AccessibilityElementLocator::findClickableElementFrame(
    AccessibilityReader& reader, const QList<qint64>& candidateProcesses, QPointF guess, qreal radius) {
    QList<AccessibilityElement> applications;
    for (const qint64 processIdentifier : candidateProcesses) {
        if (AccessibilityElement application = reader.applicationElement(processIdentifier)) {
            // Set before the first query, because the search may ask the same application many
            // times for each point.
            reader.setMessagingTimeout(application, messagingTimeoutSeconds);
            applications.append(std::move(application));
        }
    }
    if (applications.isEmpty())
        return std::nullopt;

    std::optional<FrameMatch> best;
    for (const QPointF point : candidatePoints(guess, radius)) {
        std::optional<ClickableElementFrame> found;
        // The order of the candidates decides: the first application with a usable frame answers
        // for this point, and the later ones are not asked.
        for (const AccessibilityElement& application : applications) {
            found = clickableElementFrame(reader, application, point);
            if (found)
                break;
        }
        if (!found)
            continue;
        // Measured from the guess, not from the probe: a button hit by a probe 9 points away may
        // begin only 3 points from the guess.
        const qreal foundDistance = distance(guess, found->frame);
        // On a tie the earlier find stays, which favours the guess and the inner rings.
        if (!best || foundDistance < best->distance)
            best = FrameMatch{*found, foundDistance};
        // Nothing can be nearer than a frame that holds the guess. Any other hit lets the search
        // go on, as a later probe may reach a nearer frame.
        if (foundDistance == 0)
            break;
    }
    return best;
}

// Only the centre is flipped; the distance is the same in both coordinate systems.
AccessibilityClickableElementMatch AccessibilityElementLocator::appKitMatch(const FrameMatch& match,
                                                                            qreal primaryDisplayHeight) {
    const QPointF center = match.element.frame.center();
    return {ScreenCoordinates::flipped(center, primaryDisplayHeight), match.element.role, match.element.title,
            match.distance};
}

std::optional<AccessibilityElementLocator::ClickableElementFrame>
AccessibilityElementLocator::clickableElementFrame(AccessibilityReader& reader,
                                                   const AccessibilityElement& application, QPointF point) {
    // Hit tests take single-precision coordinates.
    const QPointF singlePrecision(static_cast<float>(point.x()), static_cast<float>(point.y()));
    AccessibilityElement element = reader.elementAtPosition(application, singlePrecision);
    if (element &&
        containerRoles().contains(nonEmptyStringAttribute(reader, AX::role, element).value_or(QString())))
        element = deepestChildAt(reader, element, singlePrecision);
    // Looks at the hit element and at most six ancestors, so seven elements in all. A null parent
    // ends the climb earlier.
    for (int looked = 0; element; ++looked) {
        // An unreadable role becomes an empty string, which is in neither set, so the element's
        // actions decide.
        const QString role = nonEmptyStringAttribute(reader, AX::role, element).value_or(QString());
        if (containerRoles().contains(role))
            return std::nullopt;

        bool clickable = clickableRoles().contains(role);
        if (!clickable) {
            const auto actions = reader.actionNames(element);
            clickable = actions && actions->contains(AX::pressAction);
        }
        if (clickable) {
            const auto frame = elementFrame(reader, element);
            // An unreadable, tiny or oversized frame does not end the climb. A clickable row 1200
            // points wide is passed over, and its parent is tried next.
            if (frame && frame->width() > 1 && frame->width() <= maximumWidth && frame->height() > 1 &&
                frame->height() <= maximumHeight) {
                std::optional<QString> title = nonEmptyStringAttribute(reader, AX::title, element);
                if (!title)
                    title = nonEmptyStringAttribute(reader, AX::description, element);
                return ClickableElementFrame{*frame, role, title};
            }
        }
        if (looked >= ancestorLimit)
            break;
        element = reader.attributeValue(element, AX::parent).element();
    }
    return std::nullopt;
}

AccessibilityElement AccessibilityElementLocator::deepestChildAt(AccessibilityReader& reader,
                                                                 AccessibilityElement container,
                                                                 QPointF point) {
    // Goes down one level a turn, looking at no more than the first 64 children of each. If the
    // result is still a container, the caller's climb ends at once with no match.
    for (int depth = 0; depth < containerSearchDepth; ++depth) {
        AccessibilityElement under;
        for (const AccessibilityElement& child :
             reader.attributeValues(container, AX::children, 0, containerSearchChildren)) {
            // Of overlapping children the last is drawn on top.
            if (const auto frame = elementFrame(reader, child);
                frame && ScreenCoordinates::frameContains(*frame, point))
                under = child;
        }
        if (!under)
            break;
        container = under;
    }
    return container;
}

std::optional<QRectF> AccessibilityElementLocator::elementFrame(AccessibilityReader& reader,
                                                                const AccessibilityElement& element) {
    return AccessibilityFrames::elementFrame(reader, element);
}

// An empty string counts as missing, which is what lets an empty title fall back to the
// description.
std::optional<QString>
AccessibilityElementLocator::nonEmptyStringAttribute(AccessibilityReader& reader, const QString& attribute,
                                                     const AccessibilityElement& element) {
    return reader.attributeValue(element, attribute).nonEmptyString();
}

// Zero inside the rectangle and on its edges, where no difference is positive. For a rectangle
// spanning x 100 to 150 and y 40 to 60, the point (153, 64) gives dx 3, dy 4 and a distance of 5.
qreal AccessibilityElementLocator::distance(QPointF point, const QRectF& rect) {
    const qreal dx = std::max({rect.left() - point.x(), point.x() - (rect.left() + rect.width()), 0.0});
    const qreal dy = std::max({rect.top() - point.y(), point.y() - (rect.top() + rect.height()), 0.0});
    return std::hypot(dx, dy);
}
