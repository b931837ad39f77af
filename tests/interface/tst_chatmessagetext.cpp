/*
 * Checks that a chat message's text gets the same lines whether it grows in pieces, loses its
 * white space at the end or is set in one call. The tests fill a ChatMessageText through
 * setMessageText and wait in layOutFully, because layout may go on over later turns of the event
 * loop and an earlier reading may cover only part of the text. shapeOf then copies the lines out
 * so that two views can be compared. The other tests watch the height grow under a very long text,
 * and drive mouse and keyboard to check selection and copying.
 */
#include "interface/ChatMessageText.h"

#include <QApplication>
#include <QClipboard>
#include <QTest>

namespace {

constexpr qreal available = 268;

// The defaulted comparison is exact, also for y and height, so two layouts must agree to the last
// bit and not just look alike.
struct LineShape {
    qsizetype start;
    qsizetype length;
    qreal y;
    qreal height;
    friend bool operator==(const LineShape&, const LineShape&) = default;
};

QList<LineShape> shapeOf(const ChatMessageText& view) {
    QList<LineShape> shape;
    for (const ChatTextLayout::Line& line : view.textLayout().lines())
        shape.append({line.start, line.length, line.y, line.height});
    return shape;
}

// QTRY_VERIFY keeps processing events while it waits. Without that the later stretches of the
// layout would never get their turn.
void layOutFully(ChatMessageText& view) {
    QTRY_VERIFY_WITH_TIMEOUT(view.isLaidOut(), 60000);
}

// The trailing space stays: words(2) is "word0 word1 ". Joined results therefore never fuse two
// words, though the numbering restarts at word0.
QString words(int count) {
    QString text;
    for (int i = 0; i < count; ++i)
        text += QStringLiteral("word%1 ").arg(i);
    return text;
}

} // namespace

class ChatMessageTextTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void streamedTextEndsLikeTextSetAtOnce_data();
    void streamedTextEndsLikeTextSetAtOnce();
    void trimmedEndIsLaidOutLikeTheText();
    void longTextIsLaidOutAPieceAtATime();
    void selectsAndCopies();
};

void ChatMessageTextTest::streamedTextEndsLikeTextSetAtOnce_data() {
    QTest::addColumn<QStringList>("pieces");
    QStringList wordByWord;
    for (int i = 0; i < 300; ++i)
        wordByWord.append(QStringLiteral("word%1 ").arg(i));
    QTest::newRow("one long paragraph, word by word") << wordByWord;
    QTest::newRow("lines that end inside pieces") << QStringList{
        QStringLiteral("Open the "),
        QStringLiteral("File menu.\nThen"),
        QStringLiteral(" choose "),
        QStringLiteral("Save\n\nand a very long closing line that has to wrap inside the bubble "),
        QStringLiteral("width"),
        QStringLiteral(".")};
    QTest::newRow("Korean") << QStringList{QStringLiteral("파일 메뉴를 "), QStringLiteral("여세요.\n그다음 "),
                                           QStringLiteral("저장을 누르세요.")};
    // Longer than what is laid out in one go: the pieces meet inside it.
    QTest::newRow("a paragraph of many stretches, in large pieces")
        << QStringList{words(1500), words(2500), QStringLiteral("end.")};
    // With no space to break at, lines must break inside the word, and the two pieces meet within
    // it at character 3000.
    QTest::newRow("a long unbroken word") << QStringList{QString(3000, u'w'), QString(9000, u'w')};
}

void ChatMessageTextTest::streamedTextEndsLikeTextSetAtOnce() {
    QFETCH(QStringList, pieces);
    ChatMessageText streamed(available);
    QString text;
    for (const QString& piece : std::as_const(pieces)) {
        text += piece;
        // The view is given the whole text so far, not the new piece, so each call extends what it
        // already shows.
        streamed.setMessageText(text);
    }
    layOutFully(streamed);
    ChatMessageText atOnce(available);
    atOnce.setMessageText(text);
    layOutFully(atOnce);

    QCOMPARE(streamed.messageText(), text);
    QCOMPARE(shapeOf(streamed), shapeOf(atOnce));
    QCOMPARE(streamed.sizeHint(), atOnce.sizeHint());
    QVERIFY(streamed.sizeHint().width() <= available);
    // Every character is on a line, in order.
    qsizetype next = 0;
    // Characters between two lines may only be white space, such as a line break. For "ab\ncd"
    // with lines at 0 and 3, each 2 long, the gap is the "\n" at 2.
    for (const ChatTextLayout::Line& line : streamed.textLayout().lines()) {
        QVERIFY(line.start >= next);
        QVERIFY(text.mid(next, line.start - next).trimmed().isEmpty());
        next = line.start + line.length;
    }
    QCOMPARE(next, text.size());

    // A text that does not extend the shown one replaces it.
    streamed.setMessageText(QStringLiteral("Something else"));
    layOutFully(streamed);
    QCOMPARE(streamed.messageText(), QStringLiteral("Something else"));
    QCOMPARE(streamed.textLayout().lines().size(), 1);
}

void ChatMessageTextTest::trimmedEndIsLaidOutLikeTheText() {
    // The streamed answer ends in white space that the final one has trimmed.
    const QString streamed = words(400) + QStringLiteral("\n\n  ");
    const QString final = streamed.trimmed();
    ChatMessageText view(available);
    view.setMessageText(streamed);
    layOutFully(view);
    // Selecting before the text shrinks leaves the selection reaching past the new end. It must
    // come out cut to the final text.
    view.selectAll();
    view.setMessageText(final);
    layOutFully(view);
    ChatMessageText atOnce(available);
    atOnce.setMessageText(final);
    layOutFully(atOnce);
    QCOMPARE(shapeOf(view), shapeOf(atOnce));
    QCOMPARE(view.sizeHint(), atOnce.sizeHint());
    QCOMPARE(view.selectedText(), final);
}

void ChatMessageTextTest::longTextIsLaidOutAPieceAtATime() {
    ChatMessageText view(available);
    QList<int> heights;
    // Connected before the text is set, so that the height after the first stretch is recorded
    // too.
    QObject::connect(&view, &ChatMessageText::contentSizeChanged, &view,
                     [&heights, &view] { heights.append(view.sizeHint().height()); });
    const QString text = words(120000);
    view.setMessageText(text);
    // Not all at once: the rest comes on later turns of the event loop, and the view grows with it.
    QVERIFY(!view.isLaidOut());
    QVERIFY(!view.textLayout().lines().isEmpty());
    layOutFully(view);
    QVERIFY(heights.size() > 2);
    // Equal neighbours pass, but a height that drops during layout fails.
    QVERIFY(std::is_sorted(heights.cbegin(), heights.cend()));
    QCOMPARE(view.sizeHint().width(), int(available));
    QCOMPARE(view.textLayout().lines().last().start + view.textLayout().lines().last().length, text.size());
}

void ChatMessageTextTest::selectsAndCopies() {
    ChatMessageText view(available);
    view.setMessageText(QStringLiteral("Click the Save button.\nThen close the window."));
    layOutFully(view);
    view.resize(view.sizeHint());
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    // A double click takes the word under the pointer.
    const ChatTextLayout::Line first = view.textLayout().lines().first();
    QTest::mouseDClick(&view, Qt::LeftButton, {}, QPoint(2, int(first.y + first.height / 2)));
    QCOMPARE(view.selectedText(), QStringLiteral("Click"));

    // A drag from the start of the first line to the end of the last.
    const ChatTextLayout::Line last = view.textLayout().lines().last();
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(0, int(first.y + 2)));
    QTest::mouseMove(&view, QPoint(view.width() - 1, int(last.y + last.height - 2)));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(view.width() - 1, int(last.y + last.height - 2)));
    QCOMPARE(view.selectedText(), view.messageText());

    // Emptied first, so that a match below can only come from the copy shortcut.
    QApplication::clipboard()->clear();
    view.setFocus();
    QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), view.messageText());
}

QTEST_MAIN(ChatMessageTextTest)
#include "tst_chatmessagetext.moc"
