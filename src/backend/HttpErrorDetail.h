#pragma once

#include <QByteArray>
#include <QString>

// What an error reply of a server says, fit to be shown to the user: its body as text, a web page by its
// title (or else its text, the markup left out), cut to a readable length; where the body says nothing,
// the status's reason phrase; where there is none either, a phrase that says so. A redirect is named as
// one: it is never followed. The body is the server's own text and stays untranslated; only the
// phrases of our own have a Korean form.
namespace HttpErrorDetail {

// An error body is read no further than this.
constexpr qsizetype maximumBodyRead = 64 * 1024;
// Characters of it shown at most.
constexpr qsizetype maximumShownLength = 300;

struct Text {
    QString english;
    QString korean;
};

Text describe(int statusCode, const QByteArray& body, const QByteArray& contentType,
              const QString& reasonPhrase);
// A text from the server that is not a body (a callback's error description): control characters left
// out and cut to a readable length; the phrase for no details when nothing is left.
Text readable(const QString& text);

// The body as text: what UTF-8 it holds (an incomplete character at its end, where it was cut, is left
// out); empty when it is not UTF-8.
QString bodyText(const QByteArray& body);

} // namespace HttpErrorDetail
