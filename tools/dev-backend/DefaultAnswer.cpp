/*
 * Splits a prompt into the user's question and a list of screen elements, then answers with the
 * element whose name shares the most words with the question. Both halves are found through the
 * same heading text, and both sides of the comparison pass through the same word splitting. The
 * result is a sentence in English or Korean that ends with a POINT tag. Nothing is kept between
 * calls except constant tables and patterns.
 */
#include "DefaultAnswer.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringList>

namespace DefaultAnswer {

namespace {

// Must match the prompt's heading exactly, including case; otherwise no elements are found and the
// list stays part of the question.
const QString sectionStart = QStringLiteral("clickable elements read from the app on ");

// Words that say nothing about which control is meant: a question is full of them, and so is any
// text the user typed into a field.
const QSet<QString>& commonWords() {
    // Built on first use. Chat replies are composed outside the server's lock, so this relies on
    // the language's thread-safe initialization of local statics.
    static const QSet<QString> words = [] {
        QSet<QString> set;
        for (const char* word : {"a",     "an",   "and", "are",  "at",    "be",     "can",  "click", "do",
                                 "does",  "find", "for", "from", "how",   "i",      "in",   "is",    "it",
                                 "me",    "my",   "of",  "on",   "or",    "please", "show", "that",  "the",
                                 "there", "this", "to",  "what", "where", "which",  "with", "you",   "your"})
            set.insert(QString::fromLatin1(word));
        return set;
    }();
    return words;
}

// Lowercases, splits at anything but letters and digits, and drops common words: "Where is the
// Save-As button?" gives save, as and button. A repeated word counts once.
QSet<QString> wordsOf(const QString& text) {
    static const QRegularExpression separators(QStringLiteral("[^\\p{L}\\p{N}]+"));
    QSet<QString> words;
    for (const QString& word : text.toLower().split(separators, Qt::SkipEmptyParts)) {
        if (!commonWords().contains(word))
            words.insert(word);
    }
    return words;
}

// "Click Name." gets no second full stop after a name that ends a sentence itself.
QString sentenceEnd(const QString& name) {
    static const QString stops = QStringLiteral(".!?…");
    return !name.isEmpty() && stops.contains(name.back()) ? QString() : QStringLiteral(".");
}

// Colons and square brackets delimit the POINT tag, so they are removed: "Zoom: [100%]" becomes
// "Zoom 100%".
QString labelFor(const QString& name) {
    QString label = name;
    label.remove(u':');
    label.remove(u']');
    label.remove(u'[');
    return label.trimmed();
}

} // namespace

QList<PromptElement> elementsInPrompt(const QString& prompt) {
    // Reads lines such as "Save" button (120,-40). The first group is greedy, so a name may
    // contain quotes itself.
    static const QRegularExpression line(QStringLiteral("^\"(.*)\" (.+) \\((-?\\d+),(-?\\d+)\\)$"));
    QList<PromptElement> elements;
    const qsizetype start = prompt.indexOf(sectionStart);
    if (start < 0)
        return elements;
    const QStringList lines = prompt.mid(start).split(u'\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const auto match = line.match(lines.at(i));
        if (!match.hasMatch())
            break;
        elements.append(
            {match.captured(1), match.captured(2), match.captured(3).toInt(), match.captured(4).toInt()});
    }
    return elements;
}

QString questionInPrompt(const QString& prompt) {
    const qsizetype start = prompt.indexOf(sectionStart);
    QString question = start < 0 ? prompt : prompt.left(start);
    const qsizetype instruction = question.indexOf(QStringLiteral("(reply in "));
    if (instruction >= 0)
        question = question.left(instruction);
    return question.trimmed();
}

QString answer(const QString& prompt) {
    const bool korean = prompt.contains(QStringLiteral("(reply in korean)"));
    const QSet<QString> questionWords = wordsOf(questionInPrompt(prompt));
    const PromptElement* best = nullptr;
    qsizetype bestScore = 0;
    // Must stay a named local, since best points into it until the answer is built.
    const QList<PromptElement> elements = elementsInPrompt(prompt);
    for (const PromptElement& element : elements) {
        const qsizetype score = (wordsOf(element.name) & questionWords).size();
        // Strictly greater, so the first element wins a tie and one without a shared word is never
        // chosen. For a question about "save", both "Save" and "Save As" score 1, and the earlier
        // one is taken.
        if (score > bestScore) {
            best = &element;
            bestScore = score;
        }
    }
    if (!best)
        return korean ? QStringLiteral("화면에서 찾지 못했어요. [POINT:none]")
                      : QStringLiteral("I couldn't find that on the screen. [POINT:none]");
    const QString label = labelFor(best->name);
    // The label is inserted last, so a "%1" in it is not replaced by a coordinate. The result is
    // [POINT:120,40:Save], or [POINT:120,40] if nothing is left of the label.
    const QString tag = QStringLiteral("[POINT:%1,%2%3]")
                            .arg(best->x)
                            .arg(best->y)
                            .arg(label.isEmpty() ? QString() : QStringLiteral(":") + label);
    return korean ? QStringLiteral("%1을(를) 클릭하세요. %2").arg(best->name, tag)
                  : QStringLiteral("Click %1%2 %3").arg(best->name, sentenceEnd(best->name), tag);
}

} // namespace DefaultAnswer
