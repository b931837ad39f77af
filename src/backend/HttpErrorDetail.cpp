/*
 * Makes a short text for the user out of a failed HTTP response. describe() decodes the body,
 * reduces it to a page's title or visible text or to cleaned plain text, and falls back to the
 * reason phrase, then the standard phrase for the status, then a fixed notice. The length cut
 * comes last, so that markup and control characters do not use up the room. readable() applies the
 * plain-text part alone to a text that is already decoded.
 */
#include "backend/HttpErrorDetail.h"

#include <QRegularExpression>
#include <QStringDecoder>

namespace {

QString standardReasonPhrase(int statusCode) {
    switch (statusCode) {
    case 400:
        return QStringLiteral("Bad Request");
    case 401:
        return QStringLiteral("Unauthorized");
    case 403:
        return QStringLiteral("Forbidden");
    case 404:
        return QStringLiteral("Not Found");
    case 405:
        return QStringLiteral("Method Not Allowed");
    case 408:
        return QStringLiteral("Request Timeout");
    case 409:
        return QStringLiteral("Conflict");
    case 413:
        return QStringLiteral("Content Too Large");
    case 429:
        return QStringLiteral("Too Many Requests");
    case 500:
        return QStringLiteral("Internal Server Error");
    case 501:
        return QStringLiteral("Not Implemented");
    case 502:
        return QStringLiteral("Bad Gateway");
    case 503:
        return QStringLiteral("Service Unavailable");
    case 504:
        return QStringLiteral("Gateway Timeout");
    default:
        return {};
    }
}

QString decodedEntities(QString text) {
    // The digit limits keep the number within a uint: six hex digits give at most 0xFFFFFF, seven
    // decimal ones 9999999. What exceeds Unicode's range is sorted out below.
    static const QRegularExpression numeric(QStringLiteral("&#(x[0-9a-fA-F]{1,6}|[0-9]{1,7});"));
    QString result;
    qsizetype last = 0;
    auto matches = numeric.globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        const QString digits = match.captured(1);
        bool ok = false;
        const uint code = digits.startsWith(u'x') ? digits.mid(1).toUInt(&ok, 16) : digits.toUInt(&ok);
        result += text.mid(last, match.capturedStart() - last);
        // Zero, surrogates and numbers above 0x10FFFF are no usable characters; such a reference
        // vanishes from the text, while "a&#x41;b" becomes "aAb".
        if (ok && code > 0 && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF))
            result += QString::fromUcs4(reinterpret_cast<const char32_t*>(&code), 1);
        last = match.capturedEnd();
    }
    result += text.mid(last);
    result.replace(QLatin1String("&nbsp;"), QLatin1String(" "));
    result.replace(QLatin1String("&lt;"), QLatin1String("<"));
    result.replace(QLatin1String("&gt;"), QLatin1String(">"));
    result.replace(QLatin1String("&quot;"), QLatin1String("\""));
    result.replace(QLatin1String("&apos;"), QLatin1String("'"));
    // The ampersand is replaced last: "&amp;lt;" must end as "&lt;", and replacing it earlier
    // would let the line for "&lt;" decode it a second time.
    result.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return result;
}

bool isMarkup(const QString& text, const QByteArray& contentType) {
    // The declared type decides first; a body sent under another type still counts as markup when
    // its first visible character is "<".
    const QByteArray type = contentType.toLower();
    if (type.contains("html") || type.contains("xml"))
        return true;
    return text.trimmed().startsWith(u'<');
}

// A page's title, or else its visible text.
QString pageText(const QString& page) {
    static const QRegularExpression title(QStringLiteral("<title\\b[^>]*>(.*?)</title\\s*>"),
                                          QRegularExpression::CaseInsensitiveOption |
                                              QRegularExpression::DotMatchesEverythingOption);
    // These elements go together with their content, which is not visible text. The back-reference
    // makes a script end at its own closing tag and not at that of a style.
    static const QRegularExpression hidden(
        QStringLiteral("<(script|style|head)\\b[^>]*>.*?</\\1\\s*>|<!--.*?-->"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    // The closing bracket is optional so that a tag cut off at the end of the body is removed too.
    static const QRegularExpression tag(QStringLiteral("<[^>]*>?"));
    if (const QRegularExpressionMatch match = title.match(page); match.hasMatch()) {
        const QString text = decodedEntities(match.captured(1)).simplified();
        if (!text.isEmpty())
            return text;
    }
    QString text = page;
    text.remove(hidden);
    // Tags become spaces so that neighbouring cells do not run together: "<td>a</td><td>b</td>"
    // ends as "a b". Entities are decoded only afterwards, or an escaped "&lt;b&gt;" would be
    // removed as a tag.
    text.replace(tag, QStringLiteral(" "));
    return decodedEntities(text).simplified();
}

// Line breaks kept, other control characters left out.
QString plainText(const QString& text) {
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\r') {
            result += u'\n';
            // A CR LF pair counts as one line break, a lone CR as one as well.
            if (i + 1 < text.size() && text.at(i + 1) == u'\n')
                ++i;
        } else if (c == u'\t') {
            result += u' ';
        } else if (c == u'\n' || c.category() != QChar::Other_Control) {
            result += c;
        }
    }
    return result.trimmed();
}

QString cutToShownLength(const QString& text) {
    if (text.size() <= HttpErrorDetail::maximumShownLength)
        return text;
    qsizetype length = HttpErrorDetail::maximumShownLength;
    // A cut between the halves of a surrogate pair moves back by one. The ellipsis is added on top
    // of the maximum length.
    if (text.at(length - 1).isHighSurrogate())
        --length;
    return text.left(length) + QStringLiteral("…");
}

} // namespace

namespace HttpErrorDetail {

QString bodyText(const QByteArray& body) {
    // A body read up to the limit may end inside a character.
    qsizetype end = body.size();
    // Looks back over at most three bytes for the lead byte of the last character. If the body
    // ends in ED 95, the lead ED announces 3 bytes but stands 2 from the end, so both are left
    // out; with the third byte present nothing is cut.
    for (qsizetype back = 1; back <= 3 && back <= body.size(); ++back) {
        const auto byte = static_cast<unsigned char>(body.at(body.size() - back));
        if ((byte & 0xC0) == 0x80)
            continue;
        const qsizetype length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        if (length > back)
            end = body.size() - back;
        break;
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(QByteArrayView(body).first(end));
    // The error state is read after decoding. Invalid bytes elsewhere in the body give an empty
    // text, which sends describe() on to its fallbacks.
    return decoder.hasError() ? QString() : text;
}

namespace {

Text noDetails() {
    return {QStringLiteral("(no details from the server)"),
            QStringLiteral("(서버가 자세한 내용을 보내지 않았어요)")};
}

} // namespace

Text readable(const QString& text) {
    const QString shown = cutToShownLength(plainText(text));
    if (shown.isEmpty())
        return noDetails();
    return {shown, shown};
}

Text describe(int statusCode, const QByteArray& body, const QByteArray& contentType,
              const QString& reasonPhrase) {
    if (statusCode >= 300 && statusCode <= 399)
        return {QStringLiteral("the server sent a redirect to another address, which is not followed"),
                QStringLiteral("서버가 다른 주소로 보냈지만 따라가지 않았어요")};
    const QString text = bodyText(body);
    QString shown = isMarkup(text, contentType) ? pageText(text) : plainText(text);
    // For a 502 with an empty body and no reason phrase, the result is "Bad Gateway"; a status
    // missing from the table ends in the fixed notice.
    if (shown.isEmpty())
        shown = reasonPhrase.simplified();
    if (shown.isEmpty())
        shown = standardReasonPhrase(statusCode);
    if (shown.isEmpty())
        return noDetails();
    shown = cutToShownLength(shown);
    return {shown, shown};
}

} // namespace HttpErrorDetail
