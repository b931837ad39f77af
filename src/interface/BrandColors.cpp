#include "interface/BrandColors.h"

#include <limits>

namespace BrandColors {

namespace {

int hexDigitValue(QChar c) {
    if (c >= u'0' && c <= u'9')
        return c.unicode() - u'0';
    if (c >= u'a' && c <= u'f')
        return c.unicode() - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c.unicode() - u'A' + 10;
    return -1;
}

// A lenient unsigned 64-bit hexadecimal scan: leading whitespace skipped, an optional 0x/0X prefix,
// digits in either case up to the first other character, and the all-ones value on overflow.
quint64 scanHexadecimal(const QString& text) {
    qsizetype index = 0;
    while (index < text.size() && text.at(index).isSpace())
        ++index;
    if (index + 1 < text.size() && text.at(index) == u'0' &&
        (text.at(index + 1) == u'x' || text.at(index + 1) == u'X'))
        index += 2;
    quint64 value = 0;
    bool overflowed = false;
    for (; index < text.size(); ++index) {
        const int digit = hexDigitValue(text.at(index));
        if (digit < 0)
            break;
        if (value > (std::numeric_limits<quint64>::max() >> 4))
            overflowed = true;
        value = (value << 4) | quint64(digit);
    }
    return overflowed ? std::numeric_limits<quint64>::max() : value;
}

} // namespace

QColor colorFromHex(const QString& hex) {
    QString cleaned = hex.trimmed();
    cleaned.remove(u'#');
    const quint64 value = scanHexadecimal(cleaned);
    return QColor(int((value >> 16) & 0xFF), int((value >> 8) & 0xFF), int(value & 0xFF));
}

const QColor& brandYellow() {
    static const QColor color = colorFromHex(QStringLiteral("#FFD60A"));
    return color;
}

const QColor& brandBlack() {
    static const QColor color = colorFromHex(QStringLiteral("#1A1A1A"));
    return color;
}

} // namespace BrandColors
