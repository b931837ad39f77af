/*
 * Walks the accessibility trees of the given processes and turns what can be clicked into named,
 * positioned entries, a log line and a section of prompt text. readOnScreenClickableElements sets
 * up one Walk, whose time limit, visit count and collected list are shared by all processes, and
 * sends each application's menu bar and then its windows through the recursive Walk::collect.
 * collect prunes what lies outside the clip or behind a window walked earlier, then asks the
 * helpers for clickability, name and kind, in that order. Windows have to be walked topmost first,
 * because each one hides parts of those after it. Lost answers are noticed by comparing the
 * reader's unansweredReads counter before and after a group of reads.
 */
#include "engine/OnScreenElements.h"

#include "engine/AccessibilityFrames.h"
#include "platform/AccessibilityVocabulary.h"
#include "shared/ScreenCoordinates.h"

#include <QTextBoundaryFinder>

#include <cmath>

namespace OnScreenElements {

namespace {

struct CollectedElement {
    QRectF frame;
    QString name;
    QString kind;
    QPointF pixelCenter;
};

struct Walk {
    AccessibilityReader& reader;
    const Clock& clock;
    // A point on the clock (its reading at the start plus the budget), not a length of time.
    Clock::Duration deadline;
    QRectF displayFrame;
    QSizeF screenshotSize;
    // Counts over all processes of one reading; nothing resets it between applications.
    int visited = 0;
    QList<CollectedElement> collected;
    bool deadlinePassed = false;
    bool visitBudgetSpent = false;
    // Counts elements, windows and lists with lost answers, not single reads: an element with
    // three lost reads adds one here.
    int unanswered = 0;

    // Frames of the windows of the same application walked before (above) the current one.
    QList<QRectF> windowsAbove;

    // Asked wherever more remains to be read: a budget that ends the walk there cuts the list.
    bool budgetExhausted() {
        // Both limits are tested on every call, so a walk that runs into both reports both. The
        // flags stay set once raised. The visit limit is reached at visited == 2500, before a
        // 2501st element is entered.
        if (visited > visitBudget - 1)
            visitBudgetSpent = true;
        if (clock.now() > deadline)
            deadlinePassed = true;
        return visitBudgetSpent || deadlinePassed;
    }
    QList<AccessibilityElement> childrenOf(const AccessibilityElement& element, int maximumCount);
    bool coveredAt(QPointF point) const;
    bool coveredWhole(const QRectF& frame) const;
    QList<AccessibilityElement> windowsOf(AccessibilityElement application, qint64 processIdentifier);
    void collect(const AccessibilityElement& element, int depth, const QRectF& clip);
};

// Tests a single point, so a partly hidden element counts as covered only when its centre is. With
// a window above at (0,0) sized 400x300, an element at (250,100) sized 200x40 has its centre at
// (350,120) and is not listed, though its right edge at 450 sticks out.
bool Walk::coveredAt(QPointF point) const {
    return std::any_of(windowsAbove.cbegin(), windowsAbove.cend(), [point](const QRectF& above) {
        return ScreenCoordinates::frameContains(above, point);
    });
}

// True only when one single window above holds the whole frame. Two windows that hide it together
// do not count, so collect goes on into such an element and relies on coveredAt for each centre.
bool Walk::coveredWhole(const QRectF& frame) const {
    return std::any_of(windowsAbove.cbegin(), windowsAbove.cend(),
                       [&frame](const QRectF& above) { return above.contains(frame); });
}

// The application element is taken by value because a retry replaces it with a fresh one.
QList<AccessibilityElement> Walk::windowsOf(AccessibilityElement application, qint64 processIdentifier) {
    for (;;) {
        const int unansweredBefore = reader.unansweredReads();
        const AccessibilityValue windows = reader.attributeValue(application, AX::windows);
        // Absent with no new unanswered read means the application really reports no windows, and
        // the result is an empty list. Absent with a new one means the answer was lost, and only
        // then is the question repeated.
        if (!windows.isAbsent())
            return windows.elements();
        // A read that went unanswered met an application still busy (starting, or with the calls
        // of a reading that was cut): it is slow, not gone. Ask again, on a fresh element, while
        // the deadline allows.
        if (reader.unansweredReads() == unansweredBefore)
            return {};
        // Checked only after a lost answer, so an answer that came back is used even if the time
        // ran out meanwhile. Giving up counts as one unanswered item, which marks the reading as
        // cut.
        if (budgetExhausted()) {
            ++unanswered;
            return {};
        }
        application = reader.applicationElement(processIdentifier);
        if (!application)
            return {};
        // The timeout was set on the element just replaced, so it is set again on the new one
        // before the next read.
        reader.setMessagingTimeout(application, messagingTimeoutSeconds);
    }
}

QList<AccessibilityElement> Walk::childrenOf(const AccessibilityElement& element, int maximumCount) {
    // Children that went unanswered are asked for again while the deadline allows: a window whose
    // children were not read would otherwise look empty.
    for (;;) {
        const int unansweredBefore = reader.unansweredReads();
        QList<AccessibilityElement> children = reader.attributeValues(element, AX::children, 0, maximumCount);
        // A non-empty list is accepted even if a read went unanswered on the way; only an empty
        // list with a lost answer is asked for again.
        if (reader.unansweredReads() == unansweredBefore || !children.isEmpty())
            return children;
        if (budgetExhausted()) {
            ++unanswered;
            return {};
        }
    }
}

std::optional<QString> nonEmptyString(AccessibilityReader& reader, const AccessibilityElement& element,
                                      const QString& attribute) {
    return reader.attributeValue(element, attribute).nonEmptyString();
}

// The first count characters as the user sees them.
QString characterPrefix(const QString& text, int count) {
    // Grapheme boundaries keep an emoji or a letter with combining marks in one piece, where
    // cutting by QChar could split it. A text shorter than count is returned whole, since end then
    // stops at its last boundary.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int taken = 0;
    qsizetype end = 0;
    while (taken < count) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            break;
        end = next;
        ++taken;
    }
    return text.left(end);
}

// Stops one past the limit, which is enough to tell that a text is too long: with limit 40, a text
// of 500 characters gives 41 without being scanned to its end.
int characterCountUpTo(const QString& text, int limit) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (count <= limit && finder.toNextBoundary() >= 0)
        ++count;
    return count;
}

// These roles hold text typed by the user, so accessibilityElementName tries their placeholder
// before their value.
bool isTextEntryRole(const QString& role) {
    return role == QLatin1String("AXTextField") || role == QLatin1String("AXSearchField") ||
           role == QLatin1String("AXComboBox") || role == QLatin1String("AXTextArea");
}

std::optional<int> integerAttribute(AccessibilityReader& reader, const AccessibilityElement& element,
                                    const QString& attribute) {
    const auto number = reader.attributeValue(element, attribute).number();
    // Casting NaN or infinity to int is undefined, so they count as no number. Other values lose
    // their fraction: 0.5 becomes 0.
    if (!number || !std::isfinite(*number))
        return std::nullopt;
    return static_cast<int>(*number);
}

void Walk::collect(const AccessibilityElement& element, int depth, const QRectF& clip) {
    // The depth is tested first, so an element that is too deep raises no budget flag. Menu bars
    // and windows start at depth 0, and depth 30 is still read.
    if (depth > maximumDepth || budgetExhausted())
        return;
    ++visited;
    // Taken before the first read of this element, so that the comparison further down covers its
    // role, frame, actions, name and kind together.
    const int unansweredBefore = reader.unansweredReads();

    const QString role = nonEmptyString(reader, element, AX::role).value_or(QString());
    if (const auto frame = AccessibilityFrames::elementFrame(reader, element)) {
        // A frame with an area that misses the clip or is wholly covered ends the whole branch,
        // children included. A missing or zero-sized frame says nothing about the children, so
        // those are still walked.
        if (frame->width() > 0 && frame->height() > 0 &&
            (!AccessibilityFrames::intersects(*frame, clip) || coveredWhole(*frame)))
            return;
        const QPointF center = frame->center();
        // The cheap geometry tests come before isClickableAccessibilityElement, which may need
        // another read from the application. The centre has to be visible because it is the point
        // handed out for clicking.
        if (frame->width() > 1 && frame->height() > 1 && ScreenCoordinates::frameContains(clip, center) &&
            !coveredAt(center) && isClickableAccessibilityElement(reader, element, role)) {
            if (const auto name = accessibilityElementName(reader, element, role)) {
                // Moves the centre from display points to screenshot pixels. With a display at x
                // 1440, 1440 wide, and a screenshot 1280 wide, a centre at x 1800 gives (1800 -
                // 1440) * 1280 / 1440 = 320. Subtracting the display origin matters on any display
                // that does not start at 0.
                const QPointF pixel(std::round((center.x() - displayFrame.x()) * screenshotSize.width() /
                                               displayFrame.width()),
                                    std::round((center.y() - displayFrame.y()) * screenshotSize.height() /
                                               displayFrame.height()));
                collected.append({*frame, *name, accessibilityKindDescription(reader, element, role), pixel});
            }
        }
    }

    // Menus stay closed.
    const bool closedMenu = role == QLatin1String("AXMenuBarItem") &&
                            reader.attributeValue(element, AX::selected).boolean() != true;
    // What is known of the element itself may be wrong when a read of it went unanswered.
    if (reader.unansweredReads() != unansweredBefore)
        ++unanswered;
    if (closedMenu)
        return;

    // No child past the visit budget can be visited, so none is read.
    const int remaining = visitBudget - visited;
    if (remaining <= 0) {
        visitBudgetSpent = true;
        return;
    }
    for (const AccessibilityElement& child : childrenOf(element, remaining)) {
        // Checked before each child, so the flags are raised only while a child is still waiting
        // to be read.
        if (budgetExhausted())
            break;
        // Children get the same clip as the window, not one narrowed to their parent's frame.
        collect(child, depth + 1, clip);
    }
}

} // namespace

// A role in this set is accepted without reading the element's actions. A role added here or to
// pressableRoles should also get a kind word in roleKindTable, or the prompt shows a word derived
// from the role name.
const QSet<QString>& listedClickableRoles() {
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
        QStringLiteral("AXSearchField"),
        QStringLiteral("AXSlider"),
        QStringLiteral("AXRow"),
        QStringLiteral("AXCell"),
        QStringLiteral("AXTab"),
        QStringLiteral("AXSegment"),
        QStringLiteral("AXColorWell"),
    };
    return roles;
}

const QSet<QString>& pressableRoles() {
    static const QSet<QString> roles = {QStringLiteral("AXGroup"), QStringLiteral("AXImage"),
                                        QStringLiteral("AXStaticText")};
    return roles;
}

// AXGroup, AXImage and AXStaticText are worded as things to click, because they are listed only
// when they offer the press action.
const QHash<QString, QString>& roleKindTable() {
    static const QHash<QString, QString> table = {
        {QStringLiteral("AXButton"), QStringLiteral("button")},
        {QStringLiteral("AXMenuItem"), QStringLiteral("menu item")},
        {QStringLiteral("AXMenuBarItem"), QStringLiteral("menu bar item")},
        {QStringLiteral("AXMenuButton"), QStringLiteral("menu button")},
        {QStringLiteral("AXPopUpButton"), QStringLiteral("pop-up menu")},
        {QStringLiteral("AXCheckBox"), QStringLiteral("checkbox")},
        {QStringLiteral("AXRadioButton"), QStringLiteral("radio button")},
        {QStringLiteral("AXLink"), QStringLiteral("link")},
        {QStringLiteral("AXDisclosureTriangle"), QStringLiteral("disclosure")},
        {QStringLiteral("AXComboBox"), QStringLiteral("combo box")},
        {QStringLiteral("AXTextField"), QStringLiteral("text field")},
        {QStringLiteral("AXTextArea"), QStringLiteral("text area")},
        {QStringLiteral("AXSearchField"), QStringLiteral("search field")},
        {QStringLiteral("AXSlider"), QStringLiteral("slider")},
        {QStringLiteral("AXRow"), QStringLiteral("row")},
        {QStringLiteral("AXCell"), QStringLiteral("cell")},
        {QStringLiteral("AXTab"), QStringLiteral("tab")},
        {QStringLiteral("AXSegment"), QStringLiteral("segment")},
        {QStringLiteral("AXColorWell"), QStringLiteral("color well")},
        {QStringLiteral("AXGroup"), QStringLiteral("button")},
        {QStringLiteral("AXImage"), QStringLiteral("image button")},
        {QStringLiteral("AXStaticText"), QStringLiteral("clickable text")},
    };
    return table;
}

Reading readOnScreenClickableElements(AccessibilityReader& reader, const Clock& clock,
                                      const QList<qint64>& processIdentifiers, const QRectF& displayFrame,
                                      const QSizeF& screenshotSize, Clock::Duration budget) {
    // The width and height are divisors in the pixel conversion, so an empty display yields an
    // empty reading that does not count as cut.
    if (displayFrame.width() == 0 || displayFrame.height() == 0)
        return {};

    // Aggregate initialisation in the order of Walk's fields: moving or adding a field there means
    // changing this list too.
    Walk walk{reader, clock, clock.now() + budget, displayFrame, screenshotSize, 0, {}, false, false, 0, {}};
    QList<qint64> notOnBus;
    for (const qint64 processIdentifier : processIdentifiers) {
        if (walk.budgetExhausted())
            break;
        const AccessibilityElement application = reader.applicationElement(processIdentifier);
        if (!application) {
            // Kept apart from the unanswered count, so a process missing from the bus does not
            // make the reading count as cut.
            notOnBus.append(processIdentifier);
            continue;
        }
        reader.setMessagingTimeout(application, messagingTimeoutSeconds);

        // Only windows of the same application hide each other here. Clearing the list before the
        // menu bar is read also means that no window counts as covering the menu bar.
        walk.windowsAbove.clear();
        const int unansweredBefore = reader.unansweredReads();
        if (const AccessibilityElement menuBar = reader.attributeValue(application, AX::menuBar).element())
            walk.collect(menuBar, 0, displayFrame);
        else if (reader.unansweredReads() != unansweredBefore)
            ++walk.unanswered;

        for (const AccessibilityElement& window : walk.windowsOf(application, processIdentifier)) {
            if (walk.budgetExhausted())
                break;
            const int unansweredBefore = reader.unansweredReads();
            const auto frame = AccessibilityFrames::elementFrame(reader, window);
            // Only an explicit true skips the window as minimized; a missing attribute lets it
            // through. A skipped window is not added to windowsAbove, so it hides nothing.
            if (!frame || reader.attributeValue(window, AX::minimized).boolean() == true) {
                if (reader.unansweredReads() != unansweredBefore)
                    ++walk.unanswered;
                continue;
            }
            const auto clip = AccessibilityFrames::intersection(*frame, displayFrame);
            // Windows that lie off this display, or only touch its edge, have no visible area to
            // walk.
            if (!clip || clip->width() == 0 || clip->height() == 0)
                continue;
            // Windows come topmost first: what a window above covers is not on screen.
            walk.collect(window, 0, *clip);
            // Added only after the window's own walk; added earlier, its frame would contain its
            // own contents and coveredWhole would drop them. The full frame is kept, not the
            // clipped one.
            walk.windowsAbove.append(*frame);
        }
    }

    Reading reading;
    reading.visited = walk.visited;
    reading.deadlinePassed = walk.deadlinePassed;
    reading.visitBudgetSpent = walk.visitBudgetSpent;
    reading.unanswered = walk.unanswered;
    reading.processesNotOnBus = notOnBus;
    for (const CollectedElement& candidate : walk.collected) {
        // Elements are kept in walk order, so the first ones win when more than 150 remain.
        // Reaching this cap sets none of the cut flags.
        if (reading.elements.size() >= maximumListedElements)
            break;
        // Same name and less than 12 pixels apart on both axes means the same target, as when a
        // row and its cell carry one label. After "Save" at (100,200), one at (108,205) is dropped
        // and one at (112,200) is kept, since 12 is not below 12. The kind is not compared, so the
        // kind of the first one stays.
        const bool duplicate = std::any_of(
            reading.elements.cbegin(), reading.elements.cend(), [&](const OnScreenElementDescription& taken) {
                return taken.name == candidate.name &&
                       std::abs(taken.centerInScreenshotPixels.x() - candidate.pixelCenter.x()) <
                           duplicateDistanceInPixels &&
                       std::abs(taken.centerInScreenshotPixels.y() - candidate.pixelCenter.y()) <
                           duplicateDistanceInPixels;
            });
        if (!duplicate)
            reading.elements.append({candidate.name, candidate.kind, candidate.pixelCenter});
    }
    return reading;
}

bool isClickableAccessibilityElement(AccessibilityReader& reader, const AccessibilityElement& element,
                                     const QString& role) {
    if (listedClickableRoles().contains(role))
        return true;
    if (!pressableRoles().contains(role))
        return false;
    // An element whose actions could not be read counts as not clickable.
    const auto actions = reader.actionNames(element);
    return actions && actions->contains(AX::pressAction);
}

// Takes the first non-empty text in a fixed order: title, description, a source that depends on
// the role, and help last. With no text at all the element has no name, and collect leaves it out.
std::optional<QString> accessibilityElementName(AccessibilityReader& reader,
                                                const AccessibilityElement& element, const QString& role) {
    std::optional<QString> text = nonEmptyString(reader, element, AX::title);
    if (!text)
        text = nonEmptyString(reader, element, AX::description);
    if (!text) {
        if (isTextEntryRole(role)) {
            text = nonEmptyString(reader, element, AX::placeholderValue);
            if (!text)
                text = nonEmptyString(reader, element, AX::value);
        } else if (role == QLatin1String("AXStaticText")) {
            text = nonEmptyString(reader, element, AX::value);
        } else {
            // Containers such as rows, cells and links often carry their label in a nested text,
            // so up to three levels below are searched.
            text = firstChildText(reader, element, 3);
        }
        if (!text)
            text = nonEmptyString(reader, element, AX::help);
    }
    if (!text)
        return std::nullopt;

    // Line breaks become spaces because each element takes one line of the prompt. A text of
    // nothing but blanks is empty after trimming and gives no name.
    QString name = text->replace(QLatin1Char('\n'), QLatin1Char(' ')).trimmed();
    if (name.isEmpty())
        return std::nullopt;
    // Exactly 40 characters stay as they are; 41 or more become the first 40 plus the ellipsis.
    if (characterCountUpTo(name, maximumNameLength) > maximumNameLength)
        name = characterPrefix(name, maximumNameLength) + QStringLiteral("…");
    return name;
}

// Depth-first search in child order: each child's own text is tried before its descendants, and
// the first hit wins. With levels 3 and six children per element it looks at no more than 6 + 36 +
// 216 = 258 elements. These do not count as visits.
std::optional<QString> firstChildText(AccessibilityReader& reader, const AccessibilityElement& element,
                                      int levels) {
    if (levels <= 0)
        return std::nullopt;
    for (const AccessibilityElement& child : reader.attributeValues(element, AX::children, 0, 6)) {
        if (nonEmptyString(reader, child, AX::role) == QStringLiteral("AXStaticText")) {
            if (auto value = nonEmptyString(reader, child, AX::value))
                return value;
        }
        if (auto title = nonEmptyString(reader, child, AX::title))
            return title;
        if (auto nested = firstChildText(reader, child, levels - 1))
            return nested;
    }
    return std::nullopt;
}

QString accessibilityKindDescription(AccessibilityReader& reader, const AccessibilityElement& element,
                                     const QString& role) {
    // A role missing from the table is named after itself: "AXStepper" becomes "stepper".
    QString kind = roleKindTable().value(role, QString(role).remove(QStringLiteral("AX")).toLower());
    if (role == QLatin1String("AXCheckBox")) {
        if (nonEmptyString(reader, element, AX::subrole) == AX::switchSubrole)
            kind = QStringLiteral("switch");
        // Any number that does not truncate to 1 reads as off. Without a number neither word is
        // added, so an unknown state is not presented as off.
        if (const auto value = integerAttribute(reader, element, AX::value))
            kind += *value == 1 ? QStringLiteral(" on") : QStringLiteral(" off");
    }
    if (role == QLatin1String("AXRow") || role == QLatin1String("AXTab") ||
        role == QLatin1String("AXRadioButton") || role == QLatin1String("AXSegment")) {
        // Either sign is enough, and the value is read only when the selected attribute is not
        // true.
        if (reader.attributeValue(element, AX::selected).boolean() == true ||
            integerAttribute(reader, element, AX::value) == 1)
            kind += QStringLiteral(" selected");
    }
    // Only an explicit false counts; an element that does not report the attribute is taken as
    // enabled.
    if (reader.attributeValue(element, AX::enabled).boolean() == false)
        kind += QStringLiteral(" disabled");
    return kind;
}

QString elementListLogLine(const Reading& reading) {
    QString line = QStringLiteral("♿️ Element list: %1 elements (visited %2)")
                       .arg(reading.elements.size())
                       .arg(reading.visited);
    if (!reading.isCut())
        return line;
    // The reasons are collected in a list because several can hold at once; they are joined with
    // semicolons.
    QStringList missed;
    if (reading.deadlinePassed)
        missed.append(QStringLiteral("the 0.5 s budget ran out"));
    if (reading.visitBudgetSpent)
        missed.append(QStringLiteral("the budget of %1 visits ran out").arg(visitBudget));
    if (reading.unanswered > 0)
        missed.append(QStringLiteral("%1 element(s) gave no answer in time").arg(reading.unanswered));
    return line + QStringLiteral(", cut short: ") + missed.join(QStringLiteral("; "));
}

QString notOnAccessibilityBusLogLine(const QString& application) {
    return QStringLiteral("♿️ ") + application + QStringLiteral(" is not on the accessibility bus yet");
}

// Gives for example "Save" button (320,180). Rounding to an integer type makes QString::number
// print plain digits, without a fraction or an exponent.
QString elementPromptLine(const OnScreenElementDescription& element) {
    // Concatenated, so that a name holding "%1" stays as it is.
    return QLatin1Char('"') + element.name + QStringLiteral("\" ") + element.kindDescription +
           QStringLiteral(" (") + QString::number(qRound64(element.centerInScreenshotPixels.x())) +
           QLatin1Char(',') + QString::number(qRound64(element.centerInScreenshotPixels.y())) +
           QLatin1Char(')');
}

std::optional<QString> clickableElementsPromptSection(const QList<OnScreenElementDescription>& elements,
                                                      const QString& screenName) {
    // No elements means no section at all, so the prompt does not carry a heading with nothing
    // below it.
    if (elements.isEmpty())
        return std::nullopt;
    QStringList lines;
    for (const OnScreenElementDescription& element : elements)
        lines.append(elementPromptLine(element));
    return QStringLiteral("clickable elements read from the app on ") + screenName +
           QStringLiteral(" right now (name, kind, center x,y in that screenshot's pixels):\n") +
           lines.join(QLatin1Char('\n'));
}

} // namespace OnScreenElements
