/*
 * Moves two indexes inwards over blank characters and returns what lies between them.
 */
#include "engine/TextTrimming.h"

namespace TextTrimming {

QString trimmedOfWhitespaceOnly(const QString& text) {
    auto isWhitespace = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isWhitespace(text.at(start)))
        ++start;
    // Stopping at start makes an all-blank text come out empty.
    while (end > start && isWhitespace(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

} // namespace TextTrimming
