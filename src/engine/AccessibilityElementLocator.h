#pragma once

#include "engine/AccessibilityClickableElementMatch.h"
#include "platform/AccessibilityReader.h"
#include "platform/ScreenProvider.h"
#include "platform/WindowList.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QString>

#include <optional>

// Snaps a guessed screen point to the nearest clickable accessibility element: hit tests on the
// guess and on rings around it, climbing from each hit to its clickable ancestor. Points and frames
// are top-left points unless a name says AppKit.
class AccessibilityElementLocator {
public:
    AccessibilityElementLocator() = delete;

    static constexpr double messagingTimeoutSeconds = 0.25;
    static constexpr qreal ringSpacing = 9;
    static constexpr int ancestorLimit = 6;
    static constexpr qreal maximumWidth = 700;
    static constexpr qreal maximumHeight = 220;
    static constexpr double invisibleAlpha = 0.05;
    // How far below a container the search goes where a hit test stopped at it.
    static constexpr int containerSearchDepth = 8;
    static constexpr int containerSearchChildren = 64;

    static const QSet<QString>& clickableRoles();
    static const QSet<QString>& containerRoles();

    // One hit test's answer.
    struct ClickableElementFrame {
        QRectF frame;
        QString role;
        std::optional<QString> title;

        friend bool operator==(const ClickableElementFrame&, const ClickableElementFrame&) = default;
    };

    // The nearest frame found and its distance from the guess.
    struct FrameMatch {
        ClickableElementFrame element;
        qreal distance = 0;

        friend bool operator==(const FrameMatch&, const FrameMatch&) = default;
    };

    static qreal primaryDisplayHeight(const QList<ScreenDescriptor>& screens);

    // The owner of the topmost visible window under the point that is not ours, then the frontmost
    // application when it is neither ours nor already listed.
    static QList<qint64> candidateApplicationProcesses(const QList<WindowInfo>& windowsFrontToBack,
                                                       std::optional<qint64> frontmostProcessIdentifier,
                                                       qint64 ownProcessIdentifier, QPointF point);

    // The guess, then rings of 8 points every 9 points out to the radius.
    static QList<QPointF> candidatePoints(QPointF guess, qreal radius);

    // The search over the candidate applications' trees; nothing when no point yields a frame.
    static std::optional<FrameMatch> findClickableElementFrame(AccessibilityReader& reader,
                                                               const QList<qint64>& candidateProcesses,
                                                               QPointF guess, qreal radius);

    // The match in global coordinates.
    static AccessibilityClickableElementMatch appKitMatch(const FrameMatch& match,
                                                          qreal primaryDisplayHeight);

    static std::optional<ClickableElementFrame> clickableElementFrame(AccessibilityReader& reader,
                                                                      const AccessibilityElement& application,
                                                                      QPointF point);
    // Some toolkits' hit tests stop at a container (LibreOffice's at a sidebar panel, before the
    // button in it): the deepest element under the point below it, by the children's frames; the
    // container itself when no child holds the point.
    static AccessibilityElement deepestChildAt(AccessibilityReader& reader, AccessibilityElement container,
                                               QPointF point);
    static std::optional<QRectF> elementFrame(AccessibilityReader& reader,
                                              const AccessibilityElement& element);
    static std::optional<QString> nonEmptyStringAttribute(AccessibilityReader& reader,
                                                          const QString& attribute,
                                                          const AccessibilityElement& element);
    static qreal distance(QPointF point, const QRectF& rect);
};
