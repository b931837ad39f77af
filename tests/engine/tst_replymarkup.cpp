/*
 * Checks how a model's reply is taken apart into what the user reads and what the engine acts on.
 * The pointing and plan tables call static parsers of CompanionManager and compare whole result
 * structs, so a row also fixes the fields that must stay empty. The streaming table goes through a
 * manager made by EngineFixture instead, feeding it the text received so far and reading back
 * responseText(). The difference to keep in mind is the broken marker: the parsers of finished
 * replies leave it in the text, while the streaming view hides what could still become one.
 */
#include "EngineFixture.h"

#include <QTest>

using PlanSplit = CompanionManager::PlanSplit;
using Parse = CompanionManager::PointingParseResult;

Q_DECLARE_METATYPE(CompanionManager::PlanSplit)
Q_DECLARE_METATYPE(CompanionManager::PointingParseResult)

namespace QTest {
// QCOMPARE prints a failed comparison with this; without it the message could not show what the
// struct holds. Empty optionals print as nil, so a missing label can be told from an empty one,
// which prints as a pair of quotes.
template <> char* toString(const CompanionManager::PointingParseResult& result) {
    const QString text =
        QStringLiteral("{spoken=\"%1\" coordinate=%2 label=%3 screen=%4 more=%5}")
            .arg(result.spokenText)
            .arg(result.coordinate
                     ? QStringLiteral("(%1,%2)").arg(result.coordinate->x()).arg(result.coordinate->y())
                     : QStringLiteral("nil"))
            .arg(result.elementLabel ? QStringLiteral("\"%1\"").arg(*result.elementLabel)
                                     : QStringLiteral("nil"))
            .arg(result.screenNumber ? QString::number(*result.screenNumber) : QStringLiteral("nil"))
            .arg(result.hasMoreSteps);
    // QTest releases the returned text with delete[], so it has to be a heap copy made by
    // qstrdup() and not a pointer into the QString.
    return qstrdup(qPrintable(text));
}
template <> char* toString(const CompanionManager::PlanSplit& split) {
    return qstrdup(
        qPrintable(QStringLiteral("{plan=%1 text=\"%2\"}")
                       .arg(split.plan ? QStringLiteral("\"%1\"").arg(*split.plan) : QStringLiteral("nil"),
                            split.text)));
}
} // namespace QTest

class ReplyMarkupTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void pointingParse_data();
    void pointingParse();
    void planSplit_data();
    void planSplit();
    void streamingHidesMarkup_data();
    void streamingHidesMarkup();
};

// The expected value lists, in order, the spoken text, the coordinate, the label, the screen
// number and whether more steps follow.
void ReplyMarkupTest::pointingParse_data() {
    QTest::addColumn<QString>("reply");
    QTest::addColumn<Parse>("expected");
    // An explicit refusal to point is kept as the label none without a coordinate, whereas a reply
    // with no tag has no label either. That is how the two stay distinguishable.
    const auto none = std::optional<QString>(QStringLiteral("none"));

    QTest::newRow("label")
        << QStringLiteral("Click Save. [POINT:412,88:Save]")
        << Parse{QStringLiteral("Click Save."), QPointF(412, 88), QStringLiteral("Save"), {}, false};
    QTest::newRow("more steps, screen, spaces around comma")
        << QStringLiteral("Open the menu [MORE]\n[POINT:10, 20:File:screen2]")
        << Parse{QStringLiteral("Open the menu"), QPointF(10, 20), QStringLiteral("File"), 2, true};
    QTest::newRow("none") << QStringLiteral("All set! [POINT:none]")
                          << Parse{QStringLiteral("All set!"), {}, none, {}, false};
    // [MORE] counts just together with a coordinate, but is taken out of the text in both cases.
    QTest::newRow("more with none does not count") << QStringLiteral("All set! [MORE] [POINT:none]")
                                                   << Parse{QStringLiteral("All set!"), {}, none, {}, false};
    QTest::newRow("coordinates only") << QStringLiteral("Here. [POINT:412,88]")
                                      << Parse{QStringLiteral("Here."), QPointF(412, 88), {}, {}, false};
    // The optional label is tried first, so a screen number needs a label before it.
    QTest::newRow("screen without label reads as a label")
        << QStringLiteral("There [POINT:1,2:screen3]  \n")
        << Parse{QStringLiteral("There"), QPointF(1, 2), QStringLiteral("screen3"), {}, false};
    QTest::newRow("label trimmed of spaces")
        << QStringLiteral("Go [POINT:5,6:Save as  ]")
        << Parse{QStringLiteral("Go"), QPointF(5, 6), QStringLiteral("Save as"), {}, false};
    // This row and the next three fix the grammar of the numbers. A blank after the comma is
    // accepted, as in the second row, but not one after the colon or before the bracket, nor a
    // minus sign or a decimal point. The broken tag stays in the spoken text as it stands.
    QTest::newRow("space after colon is not a tag")
        << QStringLiteral("Click Save. [POINT: 412,88]")
        << Parse{QStringLiteral("Click Save. [POINT: 412,88]"), {}, {}, {}, false};
    QTest::newRow("space before bracket is not a tag")
        << QStringLiteral("Click [POINT:412,88 ]")
        << Parse{QStringLiteral("Click [POINT:412,88 ]"), {}, {}, {}, false};
    QTest::newRow("negative number") << QStringLiteral("Click [POINT:-4,88]")
                                     << Parse{QStringLiteral("Click [POINT:-4,88]"), {}, {}, {}, false};
    QTest::newRow("decimal number") << QStringLiteral("Click [POINT:4.5,88]")
                                    << Parse{QStringLiteral("Click [POINT:4.5,88]"), {}, {}, {}, false};
    // The tag has to end the reply, so this one is left in the text; [MORE] is removed all the
    // same, without setting the flag.
    QTest::newRow("text after the tag, flags still removed")
        << QStringLiteral("Click [MORE][POINT:4,88] then wait")
        << Parse{QStringLiteral("Click [POINT:4,88] then wait"), {}, {}, {}, false};
    // After a label a second colon can introduce just a screen number, and b is not one.
    QTest::newRow("label with a colon is not a tag")
        << QStringLiteral("Click [POINT:4,8:a:b]")
        << Parse{QStringLiteral("Click [POINT:4,8:a:b]"), {}, {}, {}, false};
    QTest::newRow("no tag") << QStringLiteral("  Just an answer.\n")
                            << Parse{QStringLiteral("Just an answer."), {}, {}, {}, false};
    // Only the last tag can end the reply.
    QTest::newRow("an earlier tag is not the trailing one")
        << QStringLiteral("Click [POINT:1,2:A] then [POINT:3,4:B]")
        << Parse{QStringLiteral("Click [POINT:1,2:A] then"), QPointF(3, 4), QStringLiteral("B"), {}, false};
    // A broken last tag does not make the parser fall back to the valid one before it.
    QTest::newRow("a tag followed by a malformed one")
        << QStringLiteral("Go [POINT:1,2:A] [POINT: x]")
        << Parse{QStringLiteral("Go [POINT:1,2:A] [POINT: x]"), {}, {}, {}, false};
    QTest::newRow("other brackets before the tag")
        << QStringLiteral("Open [Settings] and [x] [POINT:1,2:Gear]")
        << Parse{QStringLiteral("Open [Settings] and [x]"), QPointF(1, 2), QStringLiteral("Gear"), {}, false};
    QTest::newRow("a bracket after the tag")
        << QStringLiteral("Go [POINT:1,2:A] [note]")
        << Parse{QStringLiteral("Go [POINT:1,2:A] [note]"), {}, {}, {}, false};
    QTest::newRow("the tag alone, at the very start")
        << QStringLiteral("[POINT:7,8:Top]")
        << Parse{QString(), QPointF(7, 8), QStringLiteral("Top"), {}, false};
    QTest::newRow("label keeps a line break inside")
        << QStringLiteral("Go [POINT:5,6:Save\nAll]")
        << Parse{QStringLiteral("Go"), QPointF(5, 6), QStringLiteral("Save\nAll"), {}, false};
}

void ReplyMarkupTest::pointingParse() {
    QFETCH(QString, reply);
    QFETCH(Parse, expected);
    QCOMPARE(CompanionManager::parsePointingResponse(reply), expected);
}

// Two treatments of blanks run through these rows: when a block is removed the remaining text is
// trimmed, and when none is found the reply comes back untouched, outer blanks included.
void ReplyMarkupTest::planSplit_data() {
    QTest::addColumn<QString>("reply");
    QTest::addColumn<PlanSplit>("expected");
    QTest::newRow("plan first") << QStringLiteral("[PLAN]1. Open File[/PLAN]Do this first.")
                                << PlanSplit{QStringLiteral("1. Open File"),
                                             QStringLiteral("Do this first.")};
    QTest::newRow("no closing tag") << QStringLiteral("[PLAN]1. Open File Do this")
                                    << PlanSplit{{}, QStringLiteral("[PLAN]1. Open File Do this")};
    QTest::newRow("closing before opening")
        << QStringLiteral(" [/PLAN] x [PLAN] y ") << PlanSplit{{}, QStringLiteral(" [/PLAN] x [PLAN] y ")};
    // The block held nothing but blanks, so there is no plan, yet its markers must not be shown.
    // The two blanks left over are the one before and the one after the block.
    QTest::newRow("blank plan still removed") << QStringLiteral("Before [PLAN]  \n [/PLAN] after")
                                              << PlanSplit{{}, QStringLiteral("Before  after")};
    QTest::newRow("only the first block")
        << QStringLiteral("[PLAN]a[/PLAN] text [PLAN]b[/PLAN]")
        << PlanSplit{QStringLiteral("a"), QStringLiteral("text [PLAN]b[/PLAN]")};
    QTest::newRow("no plan") << QStringLiteral("  Hello ") << PlanSplit{{}, QStringLiteral("  Hello ")};
}

void ReplyMarkupTest::planSplit() {
    QFETCH(QString, reply);
    QFETCH(PlanSplit, expected);
    QCOMPARE(CompanionManager::splitPlanFromResponse(reply), expected);
}

// The first column is what has arrived so far, the second what may be shown at that moment. A
// trailing piece that could grow into a marker is held back, so the user does not see half a tag
// that vanishes a moment later.
void ReplyMarkupTest::streamingHidesMarkup_data() {
    QTest::addColumn<QString>("soFar");
    QTest::addColumn<QString>("shown");
    QTest::newRow("tag in the making")
        << QStringLiteral("Click the button [POI") << QStringLiteral("Click the button");
    QTest::newRow("lone bracket") << QStringLiteral("Step one [") << QStringLiteral("Step one");
    QTest::newRow("wait in the making") << QStringLiteral("Step one [WA") << QStringLiteral("Step one");
    QTest::newRow("more in the making") << QStringLiteral("Step one [MOR") << QStringLiteral("Step one");
    // No marker begins with [1, so this bracket is shown.
    QTest::newRow("ordinary bracket") << QStringLiteral("See note [1]") << QStringLiteral("See note [1]");
    QTest::newRow("whole tag") << QStringLiteral("Click Save. [POINT:412,88:Sa")
                               << QStringLiteral("Click Save.");
    QTest::newRow("finished tag") << QStringLiteral("Click Save. [POINT:412,88:Save]")
                                  << QStringLiteral("Click Save.");
    // Just the flags go. The blanks on both sides of them stay, hence two in a row.
    QTest::newRow("flags removed") << QStringLiteral("Wait [WAIT] a bit [MORE] more")
                                   << QStringLiteral("Wait  a bit  more");
    QTest::newRow("unfinished plan hides everything from it")
        << QStringLiteral("Intro [PLAN]1. Open") << QStringLiteral("Intro");
    QTest::newRow("finished plan disappears")
        << QStringLiteral("[PLAN]1. Open[/PLAN]Open the menu") << QStringLiteral("Open the menu");
}

void ReplyMarkupTest::streamingHidesMarkup() {
    QFETCH(QString, soFar);
    QFETCH(QString, shown);
    EngineFixture fixture;
    CompanionManager& manager = fixture.make();
    manager.updateStreamingResponseText(soFar);
    QCOMPARE(manager.responseText(), shown);
}

QTEST_GUILESS_MAIN(ReplyMarkupTest)
#include "tst_replymarkup.moc"
