// The reply markup: plan block, [WAIT] and [MORE] flags, and the trailing pointing tag.
#include "engine/CompanionManager.h"

#include "engine/TextTrimming.h"

#include <QRegularExpression>

namespace {

const QString planOpenTag = QStringLiteral("[PLAN]");
const QString planCloseTag = QStringLiteral("[/PLAN]");
const QString moreFlag = QStringLiteral("[MORE]");
const QString waitFlag = QStringLiteral("[WAIT]");
const QString pointTagPrefix = QStringLiteral("[POINT:");

const QRegularExpression& pointingExpression() {
    static const QRegularExpression expression(
        QStringLiteral(
            R"(\[POINT:(?:none|(\d+)\s*,\s*(\d+)(?::([^\]:\s][^\]:]*?))?(?::screen(\d+))?)\]\s*$)"),
        QRegularExpression::UseUnicodePropertiesOption);
    return expression;
}

// Where the last mark begins. A long answer rarely holds a bracket, and looking for one is several
// times faster than looking for the whole mark.
qsizetype lastIndexOfMark(const QString& text, QStringView mark) {
    for (qsizetype at = text.lastIndexOf(u'['); at >= 0; at = at > 0 ? text.lastIndexOf(u'[', at - 1) : -1) {
        if (QStringView(text).sliced(at).startsWith(mark))
            return at;
    }
    return -1;
}

std::optional<qint64> parseInteger(const QString& digits) {
    bool ok = false;
    const qint64 value = digits.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

} // namespace

CompanionManager::PlanSplit CompanionManager::splitPlanFromResponse(const QString& text) {
    const qsizetype open = text.contains(u'[') ? text.indexOf(planOpenTag) : -1;
    if (open < 0)
        return {std::nullopt, text};
    const qsizetype close = text.indexOf(planCloseTag, open + planOpenTag.size());
    if (close < 0)
        return {std::nullopt, text};
    const QString plan = text.mid(open + planOpenTag.size(), close - open - planOpenTag.size()).trimmed();
    const QString rest = (text.left(open) + text.mid(close + planCloseTag.size())).trimmed();
    return {plan.isEmpty() ? std::nullopt : std::optional<QString>(plan), rest};
}

bool CompanionManager::removeMark(QString& text, const QString& mark) {
    if (!text.contains(u'['))
        return false;
    const qsizetype length = text.size();
    text.remove(mark);
    return text.size() != length;
}

CompanionManager::PointingParseResult CompanionManager::parsePointingResponse(const QString& text) {
    QString remaining = text;
    const bool hasMore = removeMark(remaining, moreFlag);

    // Only the last tag can be the trailing one (a tag holds no "]"): the search starts there, so that
    // a long answer costs a scan for it rather than the expression at every character.
    const QRegularExpression& expression = pointingExpression();
    const qsizetype lastTag = lastIndexOfMark(remaining, pointTagPrefix);
    const QRegularExpressionMatch match = expression.isValid() && lastTag >= 0
                                              ? expression.match(remaining, lastTag)
                                              : QRegularExpressionMatch();
    if (!match.hasMatch())
        return {remaining.trimmed(), std::nullopt, std::nullopt, std::nullopt, false};

    PointingParseResult result;
    result.spokenText = remaining.left(match.capturedStart()).trimmed();
    const auto x = match.hasCaptured(1) ? parseInteger(match.captured(1)) : std::nullopt;
    const auto y = match.hasCaptured(2) ? parseInteger(match.captured(2)) : std::nullopt;
    if (x && y) {
        result.coordinate = QPointF(static_cast<qreal>(*x), static_cast<qreal>(*y));
        // A label keeps its line breaks.
        if (match.hasCaptured(3))
            result.elementLabel = TextTrimming::trimmedOfWhitespaceOnly(match.captured(3));
        if (match.hasCaptured(4)) {
            if (const auto screen = parseInteger(match.captured(4)); screen && *screen <= INT_MAX)
                result.screenNumber = static_cast<int>(*screen);
        }
        result.hasMoreSteps = hasMore;
    } else {
        result.elementLabel = QStringLiteral("none");
    }
    return result;
}

void CompanionManager::updateStreamingResponseText(const QString& text) {
    // Each look through a long answer costs: every mark begins with a bracket, and an answer without
    // one (most of them, as they stream) is shown as it is after a single look for it.
    if (!text.contains(u'[')) {
        setResponseText(text);
        return;
    }
    QString visible = text;
    if (text.contains(planOpenTag)) {
        visible = splitPlanFromResponse(text).text;
        if (const qsizetype unfinishedPlan = visible.indexOf(planOpenTag); unfinishedPlan >= 0)
            visible = visible.left(unfinishedPlan).trimmed();
    }
    removeMark(visible, moreFlag);
    removeMark(visible, waitFlag);

    if (const qsizetype lastBracket = visible.lastIndexOf(u'['); lastBracket >= 0) {
        const QString tail = visible.mid(lastBracket);
        const bool isMarkupInTheMaking = pointTagPrefix.startsWith(tail) ||
                                         tail.startsWith(QLatin1String("[POINT")) ||
                                         moreFlag.startsWith(tail) || waitFlag.startsWith(tail);
        if (isMarkupInTheMaking)
            visible = visible.left(lastBracket).trimmed();
    }
    setResponseText(visible);
}
