/*
 * Builds a QJsonValue from JSON text with an explicit stack in place of recursion, so the work can
 * stop between tokens or inside a string and resume at the next step(). m_expect says what may
 * come next, m_stack holds the containers still open, and m_string holds the part of a string read
 * so far. Each finished value goes through finishValue(), which puts it into the innermost open
 * container or makes it the document. The first error ends the parse for good.
 */
#include "backend/SlicedJsonParser.h"

#include <cmath>

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

// The stateless decoder keeps nothing between calls, so each run of bytes given to it must end on
// a whole character; continueString() sees to that.
SlicedJsonParser::SlicedJsonParser(QByteArray text)
    : m_text(std::move(text))
    , m_decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless) {}

// Returns false so that a reader can end with "return fail()". The loop in step() stops on the
// status, not on that result.
bool SlicedJsonParser::fail() {
    m_status = Status::failed;
    m_stack.clear();
    m_string.clear();
    return false;
}

// The budget is counted in bytes and is at least 1, so a call with 0 still moves on. It is a soft
// limit: white space, a number, a literal or an escape is read to its end once begun. After done
// or failed, further calls only repeat the status.
SlicedJsonParser::Status SlicedJsonParser::step(qsizetype budget) {
    const qsizetype budgetEnd = m_position + std::max<qsizetype>(budget, 1);
    while (m_status == Status::working) {
        if (m_isInString) {
            if (!continueString(budgetEnd))
                return m_status;
            continue;
        }
        if (m_position >= budgetEnd)
            return m_status;
        // The end of the text is success only after a complete top value: "[1" or an empty text
        // fails here. Done is reported only when this point is reached, so a document that uses up
        // its budget exactly needs one more step.
        if (!skipWhitespace()) {
            if (m_hasTopValue)
                m_status = Status::done;
            else
                fail();
            return m_status;
        }
        // Nothing but white space may follow the document.
        if (m_hasTopValue) {
            fail();
            return m_status;
        }
        const char c = m_text.at(m_position);
        switch (m_expect) {
        // This state exists only right after "[", which is why "[]" is accepted and "[1,]" is not:
        // after a comma a value must follow.
        case Expect::valueOrArrayEnd:
            if (c == ']') {
                ++m_position;
                // The frame leaves the stack before finishValue() runs, so that the closed array
                // lands in its parent and not in itself.
                const Frame frame = m_stack.takeLast();
                finishValue(frame.array);
                break;
            }
            [[fallthrough]];
        case Expect::value:
            startValue();
            break;
        case Expect::commaOrArrayEnd:
            if (c == ',') {
                ++m_position;
                m_expect = Expect::value;
            } else if (c == ']') {
                ++m_position;
                const Frame frame = m_stack.takeLast();
                finishValue(frame.array);
            } else {
                fail();
            }
            break;
        // As with arrays, "}" is accepted right after "{" but not after a comma, where the state
        // is key.
        case Expect::keyOrObjectEnd:
            if (c == '}') {
                ++m_position;
                const Frame frame = m_stack.takeLast();
                finishValue(frame.object);
                break;
            }
            [[fallthrough]];
        case Expect::key:
            if (c != '"') {
                fail();
                break;
            }
            ++m_position;
            // The opening quote is already consumed; from here the loop hands over to
            // continueString() until the closing quote, across as many steps as it takes.
            m_isInString = true;
            m_stringIsKey = true;
            m_string.clear();
            break;
        case Expect::colon:
            if (c != ':') {
                fail();
                break;
            }
            ++m_position;
            m_expect = Expect::value;
            break;
        case Expect::commaOrObjectEnd:
            if (c == ',') {
                ++m_position;
                m_expect = Expect::key;
            } else if (c == '}') {
                ++m_position;
                const Frame frame = m_stack.takeLast();
                finishValue(frame.object);
            } else {
                fail();
            }
            break;
        }
    }
    return m_status;
}

bool SlicedJsonParser::skipWhitespace() {
    while (m_position < m_text.size()) {
        const char c = m_text.at(m_position);
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
            return true;
        ++m_position;
    }
    return false;
}

// The caller has skipped white space, so m_position is on a byte of the text. A container or
// string is only opened here, while literals and numbers are finished at once.
bool SlicedJsonParser::startValue() {
    const char c = m_text.at(m_position);
    if (c == '{' || c == '[') {
        // The limit counts open containers: with 1024 on the stack, one more fails.
        if (m_stack.size() >= maximumDepth)
            return fail();
        ++m_position;
        Frame frame;
        frame.isArray = c == '[';
        m_stack.append(std::move(frame));
        m_expect = c == '[' ? Expect::valueOrArrayEnd : Expect::keyOrObjectEnd;
        return true;
    }
    if (c == '"') {
        ++m_position;
        m_isInString = true;
        m_stringIsKey = false;
        m_string.clear();
        return true;
    }
    if (c == 't' || c == 'f' || c == 'n')
        return readLiteral();
    if (c == '-' || c == '.' || isDigit(c))
        return readNumber();
    return fail();
}

// True means the closing quote was consumed. False means either a spent budget or a failure;
// step() returns m_status, which tells them apart.
bool SlicedJsonParser::continueString(qsizetype budgetEnd) {
    const char* data = m_text.constData();
    const qsizetype size = m_text.size();
    while (true) {
        const qsizetype runStart = m_position;
        // At least one byte is looked at even when the budget is already spent, for instance on
        // the opening quote of a key.
        qsizetype end = std::min(size, std::max(budgetEnd, runStart + 1));
        qsizetype i = runStart;
        while (i < end) {
            const auto byte = static_cast<unsigned char>(data[i]);
            if (byte == '"' || byte == '\\')
                break;
            ++i;
        }
        // A run cut by the budget ends with its last whole character.
        if (i == end) {
            // Bytes of the form 10xxxxxx continue a UTF-8 character. If the budget ends between C3
            // and A9, the run is extended over A9; decoding C3 alone would be an error.
            while (i < size && (static_cast<unsigned char>(data[i]) & 0xC0) == 0x80)
                ++i;
        }
        if (i > runStart) {
            m_string += m_decoder(QByteArrayView(data + runStart, i - runStart));
            if (m_decoder.hasError())
                return fail();
            m_position = i;
        }
        // The text ended before the closing quote.
        if (m_position >= size)
            return fail();
        const auto byte = static_cast<unsigned char>(data[m_position]);
        if (byte == '"') {
            ++m_position;
            m_isInString = false;
            if (m_stringIsKey) {
                // The key waits in its object's frame until finishValue() gets the value that
                // belongs to it.
                m_stack.last().key = std::move(m_string);
                m_string = QString();
                m_expect = Expect::colon;
            } else {
                QString text = std::move(m_string);
                m_string = QString();
                finishValue(QJsonValue(text));
            }
            return true;
        }
        if (byte == '\\') {
            if (!readEscape())
                return false;
            if (m_position >= budgetEnd)
                return false;
            continue;
        }
        // The budget is spent.
        return false;
    }
}

// m_position is on the backslash at entry and past the whole escape on success. An escape is never
// split between steps.
bool SlicedJsonParser::readEscape() {
    const auto unit = [this](qsizetype at) -> int {
        if (at + 6 > m_text.size() || m_text.at(at) != '\\' || m_text.at(at + 1) != 'u')
            return -1;
        int value = 0;
        for (qsizetype i = at + 2; i < at + 6; ++i) {
            const int digit = hexValue(m_text.at(i));
            if (digit < 0)
                return -1;
            value = value * 16 + digit;
        }
        return value;
    };
    if (m_position + 1 >= m_text.size())
        return fail();
    const char kind = m_text.at(m_position + 1);
    switch (kind) {
    case '"':
        m_string += u'"';
        break;
    case '\\':
        m_string += u'\\';
        break;
    case '/':
        m_string += u'/';
        break;
    case 'b':
        m_string += u'\b';
        break;
    case 'f':
        m_string += u'\f';
        break;
    case 'n':
        m_string += u'\n';
        break;
    case 'r':
        m_string += u'\r';
        break;
    case 't':
        m_string += u'\t';
        break;
    case 'u': {
        // A surrogate, paired or not, is kept as it is.
        const int value = unit(m_position);
        if (value < 0)
            return fail();
        m_string += QChar(char16_t(value));
        m_position += 6;
        return true;
    }
    default:
        // Any other escaped character stands for itself.
        if (static_cast<unsigned char>(kind) >= 0x80)
            return fail();
        // Only ASCII gets here, where one byte is one character; a byte from 0x80 up would be just
        // a piece of a UTF-8 sequence.
        m_string += QLatin1Char(kind);
        break;
    }
    m_position += 2;
    return true;
}

// Only the beginning is compared. In "truex" the value true is taken and the "x" then fails in
// step(), where a comma, a closing bracket or the end is due.
bool SlicedJsonParser::readLiteral() {
    const QByteArrayView rest = QByteArrayView(m_text).sliced(m_position);
    if (rest.startsWith("true")) {
        m_position += 4;
        finishValue(QJsonValue(true));
    } else if (rest.startsWith("false")) {
        m_position += 5;
        finishValue(QJsonValue(false));
    } else if (rest.startsWith("null")) {
        m_position += 4;
        finishValue(QJsonValue(QJsonValue::Null));
    } else {
        return fail();
    }
    return true;
}

// Finds the extent of the number first and converts it afterwards, without regard to the budget.
bool SlicedJsonParser::readNumber() {
    const qsizetype start = m_position;
    const qsizetype size = m_text.size();
    qsizetype i = start;
    const auto digitsFrom = [this, size](qsizetype at) {
        while (at < size && isDigit(m_text.at(at)))
            ++at;
        return at;
    };
    if (m_text.at(i) == '-')
        ++i;
    // As QJsonDocument reads them: "1." and ".5" are numbers, "01" and "." are not.
    const qsizetype integerStart = i;
    // A leading zero ends the integer part, so the second digit of "01" is caught by the check
    // below.
    if (i < size && m_text.at(i) == '0')
        ++i;
    else
        i = digitsFrom(i);
    bool hasDigits = i > integerStart;
    if (i < size && isDigit(m_text.at(i)))
        return fail();
    bool isInteger = true;
    if (i < size && m_text.at(i) == '.') {
        isInteger = false;
        const qsizetype fraction = digitsFrom(i + 1);
        // Digits on either side of the point are enough; "." and "-" have none and fail.
        hasDigits = hasDigits || fraction > i + 1;
        i = fraction;
    }
    if (!hasDigits)
        return fail();
    if (i < size && (m_text.at(i) == 'e' || m_text.at(i) == 'E')) {
        isInteger = false;
        ++i;
        if (i < size && (m_text.at(i) == '+' || m_text.at(i) == '-'))
            ++i;
        const qsizetype exponent = digitsFrom(i);
        if (exponent == i)
            return fail();
        i = exponent;
    }
    const QByteArray literal = m_text.mid(start, i - start);
    m_position = i;
    bool ok = false;
    // An integer too large for 64 bits falls through to double: 9223372036854775807 stays an
    // integer, 9223372036854775808 does not.
    if (isInteger) {
        const qint64 integer = literal.toLongLong(&ok);
        if (ok) {
            finishValue(QJsonValue(integer));
            return true;
        }
    }
    const double number = literal.toDouble(&ok);
    // A number beyond the range of double, such as 1e999, fails the whole document.
    if (!ok || !std::isfinite(number))
        return fail();
    finishValue(QJsonValue(number));
    return true;
}

// Also sets what may follow the value. In [1,[2]] the 2 joins the inner frame; at its "]" that
// array comes through here again and joins the outer one. With no frame left, the value is the
// document and m_expect no longer matters.
void SlicedJsonParser::finishValue(QJsonValue value) {
    if (m_stack.isEmpty()) {
        m_hasTopValue = true;
        m_value = std::move(value);
        return;
    }
    Frame& frame = m_stack.last();
    if (frame.isArray) {
        frame.array.append(value);
        m_expect = Expect::commaOrArrayEnd;
    } else {
        frame.object.insert(frame.key, value);
        frame.key.clear();
        m_expect = Expect::commaOrObjectEnd;
    }
}
