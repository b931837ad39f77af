#include "interface/ChatMessageText.h"

#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

#include <cmath>

namespace {

// Everything the bubble reads from its text view, and what the view shows.
struct Shape {
    QString shown;
    qreal naturalWidth;
    qreal height;
    QList<qreal> lineHeights;
};

Shape shapeOf(ChatMessageText& view, qreal width) {
    view.fitToWidth(width);
    QList<qreal> lineHeights;
    for (QTextBlock block = view.document()->begin(); block.isValid(); block = block.next())
        lineHeights.append(block.blockFormat().lineHeight());
    return {view.toPlainText(), view.naturalWidth(), view.heightForTextWidth(width), lineHeights};
}

} // namespace

class ChatMessageTextTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void streamedTextEndsLikeTextSetAtOnce_data();
    void streamedTextEndsLikeTextSetAtOnce();
};

void ChatMessageTextTest::streamedTextEndsLikeTextSetAtOnce_data() {
    QTest::addColumn<QStringList>("pieces");
    QStringList words;
    for (int i = 0; i < 300; ++i)
        words.append(QStringLiteral("word%1 ").arg(i));
    QTest::newRow("one long paragraph, word by word") << words;
    QTest::newRow("lines that end inside pieces") << QStringList{
        QStringLiteral("Open the "),
        QStringLiteral("File menu.\nThen"),
        QStringLiteral(" choose "),
        QStringLiteral("Save\n\nand a very long closing line that has to wrap inside the bubble "),
        QStringLiteral("width"),
        QStringLiteral(".")};
    QTest::newRow("Korean") << QStringList{QStringLiteral("파일 메뉴를 "), QStringLiteral("여세요.\n그다음 "),
                                           QStringLiteral("저장을 누르세요.")};
}

void ChatMessageTextTest::streamedTextEndsLikeTextSetAtOnce() {
    QFETCH(QStringList, pieces);
    const qreal available = 268;
    ChatMessageText streamed;
    streamed.show();
    QString text;
    for (const QString& piece : std::as_const(pieces)) {
        text += piece;
        streamed.setMessageText(text);
        streamed.fitToWidth(std::min(available, streamed.naturalWidth()));
    }
    ChatMessageText atOnce;
    atOnce.show();
    atOnce.setMessageText(text);

    const qreal width = std::min(available, atOnce.naturalWidth());
    const Shape expected = shapeOf(atOnce, width);
    const Shape actual = shapeOf(streamed, std::min(available, streamed.naturalWidth()));
    QCOMPARE(actual.shown, expected.shown);
    QCOMPARE(streamed.messageText(), text);
    // Widths measured piece by piece may differ by a fraction of a point where pieces meet.
    QVERIFY2(std::abs(actual.naturalWidth - expected.naturalWidth) <= 1,
             qPrintable(QStringLiteral("%1 vs %2").arg(actual.naturalWidth).arg(expected.naturalWidth)));
    QCOMPARE(actual.height, expected.height);
    QCOMPARE(actual.lineHeights, expected.lineHeights);

    // A text that does not extend the shown one replaces it.
    streamed.setMessageText(QStringLiteral("Something else"));
    QCOMPARE(streamed.toPlainText(), QStringLiteral("Something else"));
}

QTEST_MAIN(ChatMessageTextTest)
#include "tst_chatmessagetext.moc"
