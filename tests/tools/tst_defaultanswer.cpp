// tools/dev-backend's own answer: the element whose name shares the most telling words with the
// question, common words left out, in one well-formed sentence.
#include "DefaultAnswer.h"

#include <QTest>

namespace {

// Builds a prompt of up to three parts separated by blank lines: the question, the reply language,
// and the element section. An empty list leaves out the section with its heading, not just its
// lines.
QString promptFor(const QString& question, const QStringList& elementLines, const QString& language) {
    QString prompt = question + QStringLiteral("\n\n(reply in ") + language + QStringLiteral(")");
    if (!elementLines.isEmpty())
        prompt +=
            QStringLiteral("\n\nclickable elements read from the app on the screenshot right now (name, "
                           "kind, center x,y in that screenshot's pixels):\n") +
            elementLines.join(u'\n');
    return prompt;
}

} // namespace

class DefaultAnswerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void answer_data();
    void answer();
};

// Each row gives its values in the order of these columns, and answer() fetches them by the same
// names.
void DefaultAnswerTest::answer_data() {
    QTest::addColumn<QString>("question");
    QTest::addColumn<QStringList>("elements");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("expected");

    // Save comes second, so an answer that simply took the first element would fail.
    const QStringList saveAndCancel{QStringLiteral("\"Cancel\" button (40,20)"),
                                    QStringLiteral("\"Save\" button (120,20)")};
    QTest::newRow("the named button") << "Where is the Save button?" << saveAndCancel << "english"
                                      << "Click Save. [POINT:120,20:Save]";
    // The text field shares four words with the question (where, is, the, button) and the tab only
    // "Page" and "2", yet the tab must win. Counting every shared word would choose the field.
    QTest::newRow("a field holding a question shares only common words with it")
        << "where is the Page 2 button"
        << QStringList{QStringLiteral("\"where is the link button.\" text field (300,40)"),
                       QStringLiteral("\"Page 2\" tab (500,40)")}
        << "english"
        << "Click Page 2. [POINT:500,40:Page 2]";
    // The name matches the question word for word, but each of its words is a common one.
    QTest::newRow("common words alone match nothing")
        << "Where is it?" << QStringList{QStringLiteral("\"Where is it\" text field (10,10)")} << "english"
        << "I couldn't find that on the screen. [POINT:none]";
    // Here "link" is enough to match. The name's own full stop also ends the sentence, while the
    // label in the tag keeps it unchanged.
    QTest::newRow("a name that ends a sentence keeps its one full stop")
        << "the link button"
        << QStringList{QStringLiteral("\"where is the link button.\" text field (300,40)")} << "english"
        << "Click where is the link button. [POINT:300,40:where is the link button.]";
    // The ellipsis stands in for the full stop, so no "…." appears before the tag.
    QTest::newRow("a shortened name keeps its ellipsis alone")
        << "open the preferences"
        << QStringList{QStringLiteral("\"Open the preferences of this application…\" button (5,6)")}
        << "english"
        << "Click Open the preferences of this application… [POINT:5,6:Open the preferences of this "
           "application…]";
    // The sentence follows the language named in the prompt, while the element's name stays as it
    // is on the screen.
    QTest::newRow("Korean") << QStringLiteral("Save 버튼은 어디 있어요?") << saveAndCancel << "korean"
                            << QStringLiteral("Save을(를) 클릭하세요. [POINT:120,20:Save]");
    // A prompt with no section gets the same answer as one whose elements don't match.
    QTest::newRow("no element section") << "Where is the Save button?" << QStringList{} << "english"
                                        << "I couldn't find that on the screen. [POINT:none]";
}

void DefaultAnswerTest::answer() {
    QFETCH(QString, question);
    QFETCH(QStringList, elements);
    QFETCH(QString, language);
    QFETCH(QString, expected);
    // The whole string is compared, so wording, spacing, coordinates and label must all agree.
    QCOMPARE(DefaultAnswer::answer(promptFor(question, elements, language)), expected);
}

// The answer is computed from text alone, so no display is needed.
QTEST_GUILESS_MAIN(DefaultAnswerTest)
#include "tst_defaultanswer.moc"
