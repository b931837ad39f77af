/*
 * Formats doubles for log lines by taking Qt's shortest round-trip digits and placing the decimal
 * point itself; points and rectangles are such numbers joined in parentheses.
 */
#include "interface/OverlayLogFormat.h"

#include <QLocale>

#include <cmath>

namespace OverlayLogFormat {

QString number(double value) {
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
    // Both zeros compare equal to 0, so only the sign bit tells them apart.
    if (value == 0)
        return std::signbit(value) ? QStringLiteral("-0.0") : QStringLiteral("0.0");

    // Shortest round-trip digits and the decimal exponent, as d.ddddde±x.
    const QString scientific = QString::number(value, 'e', QLocale::FloatingPointShortest);
    const qsizetype exponentAt = scientific.indexOf(u'e');
    const int exponent = scientific.mid(exponentAt + 1).toInt();
    QString mantissa = scientific.left(exponentAt);
    const bool negative = mantissa.startsWith(u'-');
    if (negative)
        mantissa.remove(0, 1);
    QString digits = mantissa;
    digits.remove(u'.');
    const QString sign = negative ? QStringLiteral("-") : QString();

    if (exponent < -4 || exponent >= 16) {
        QString result = sign + digits.left(1);
        if (digits.size() > 1)
            result += u'.' + digits.mid(1);
        // The exponent has at least two digits: 5 becomes 05, while 120 stays as it is.
        const QString exponentDigits = QString::number(std::abs(exponent)).rightJustified(2, u'0');
        return result + u'e' + (exponent < 0 ? u'-' : u'+') + exponentDigits;
    }
    // 0.00123 has the digits 123 and exponent -3, so two zeros go between the point and the
    // digits.
    if (exponent < 0)
        return sign + QStringLiteral("0.") + QString(-exponent - 1, u'0') + digits;
    const qsizetype integerDigits = exponent + 1;
    // 1500 has the digits 15 and exponent 3: four integer digits are needed, so two zeros are
    // appended before the fraction.
    if (digits.size() <= integerDigits)
        return sign + digits + QString(integerDigits - digits.size(), u'0') + QStringLiteral(".0");
    // 12.5 has the digits 125 and exponent 1, so the point follows the second digit.
    return sign + digits.left(integerDigits) + u'.' + digits.mid(integerDigits);
}

QString point(QPointF point) {
    return u'(' + number(point.x()) + QStringLiteral(", ") + number(point.y()) + u')';
}

QString rect(const QRectF& rect) {
    return u'(' + number(rect.x()) + QStringLiteral(", ") + number(rect.y()) + QStringLiteral(", ") +
           number(rect.width()) + QStringLiteral(", ") + number(rect.height()) + u')';
}

} // namespace OverlayLogFormat
