#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringDecoder>

// Parses one JSON text a piece at a time, so that a very large document never holds the thread for
// long: each step() reads about as many bytes as it is given and says whether the document is done.
// It takes what QJsonDocument takes, also where that is more than RFC 8259 (control characters and
// lone surrogates in strings, any escaped character for itself, "1." and ".5"), nested at most as deep;
// a later duplicate key wins. Integers that fit 64 bits stay integers.
class SlicedJsonParser {
public:
    enum class Status { working, done, failed };
    static constexpr int maximumDepth = 1024;

    explicit SlicedJsonParser(QByteArray text);

    Status step(qsizetype budget);
    Status status() const { return m_status; }
    // The document once done.
    const QJsonValue& value() const { return m_value; }

private:
    enum class Expect {
        value,
        valueOrArrayEnd,
        commaOrArrayEnd,
        keyOrObjectEnd,
        key,
        colon,
        commaOrObjectEnd
    };

    struct Frame {
        bool isArray = false;
        QJsonArray array;
        QJsonObject object;
        QString key;
    };

    bool skipWhitespace();
    bool startValue();
    bool continueString(qsizetype budgetEnd);
    bool readEscape();
    bool readLiteral();
    bool readNumber();
    void finishValue(QJsonValue value);
    bool fail();

    QByteArray m_text;
    qsizetype m_position = 0;
    Status m_status = Status::working;
    Expect m_expect = Expect::value;
    QList<Frame> m_stack;
    bool m_hasTopValue = false;
    QJsonValue m_value;

    bool m_isInString = false;
    bool m_stringIsKey = false;
    QString m_string;
    QStringDecoder m_decoder{QStringDecoder::Utf8};
};
