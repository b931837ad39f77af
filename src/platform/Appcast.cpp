/*
 * Turns an RSS update feed into a list of releases and picks the one to offer. parse() walks the
 * XML and hands each item to readItem(), which drops items that lack a version or an acceptable
 * download address. newestUpdate() then ranks the survivors with compareVersions(), which splits
 * both versions into number and letter parts and compares them pairwise. The functions share no
 * state; the XML reader's position is what parse() and readItem() pass between them.
 */
#include "platform/Appcast.h"

#include "shared/NetworkPolicy.h"

#include <QXmlStreamReader>

namespace {

// Elements are matched by this address, not by their prefix, so a feed may bind it to another
// prefix. It is an identifier and is never fetched.
const QString appcastNamespace = QStringLiteral("http://www.andymatuschak.org/xml-namespaces/sparkle");

Error malformed(const QString& detail) {
    return {QStringLiteral("Appcast"), -3,
            QStringLiteral("The update feed could not be read: %1").arg(detail)};
}

// An address that is malformed or not acceptable becomes an empty, invalid QUrl, which callers
// treat the same as a missing one.
QUrl acceptedURL(const QString& text) {
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    return isSecureOrLoopback(url) ? url : QUrl();
}

// Reads one <item>; the reader stands on its start element and ends on its end element.
std::optional<AppcastItem> readItem(QXmlStreamReader& reader) {
    // Versions from child elements and from the enclosure are collected apart, because the two may
    // come in either order and the choice between them is made after the loop.
    AppcastItem item;
    QString elementVersion;
    QString elementShortVersion;
    QString enclosureVersion;
    QString enclosureShortVersion;
    QString enclosureURL;
    // Each branch must leave the reader on the end of the child it handled, or the next call would
    // descend into that child instead of moving to its sibling.
    while (reader.readNextStartElement()) {
        const bool inAppcastNamespace = reader.namespaceUri() == appcastNamespace;
        const QStringView name = reader.name();
        if (name == QLatin1String("title") && reader.namespaceUri().isEmpty()) {
            item.title = reader.readElementText().trimmed();
        } else if (name == QLatin1String("link") && reader.namespaceUri().isEmpty()) {
            item.infoURL = acceptedURL(reader.readElementText());
        } else if (name == QLatin1String("version") && inAppcastNamespace) {
            elementVersion = reader.readElementText().trimmed();
        } else if (name == QLatin1String("shortVersionString") && inAppcastNamespace) {
            elementShortVersion = reader.readElementText().trimmed();
        } else if (name == QLatin1String("enclosure") && reader.namespaceUri().isEmpty()) {
            // Attributes belong to the start element, so they are read before the reader is moved
            // past it.
            const QXmlStreamAttributes attributes = reader.attributes();
            enclosureURL = attributes.value(QLatin1String("url")).toString();
            enclosureVersion =
                attributes.value(appcastNamespace, QLatin1String("version")).toString().trimmed();
            enclosureShortVersion =
                attributes.value(appcastNamespace, QLatin1String("shortVersionString")).toString().trimmed();
            reader.skipCurrentElement();
        } else {
            reader.skipCurrentElement();
        }
    }
    // The child element wins over the enclosure's attribute. With no short version in either
    // place, the display version falls back to the full one.
    item.version = !elementVersion.isEmpty() ? elementVersion : enclosureVersion;
    const QString shortVersion = !elementShortVersion.isEmpty() ? elementShortVersion : enclosureShortVersion;
    item.displayVersion = !shortVersion.isEmpty() ? shortVersion : item.version;
    item.downloadURL = acceptedURL(enclosureURL);
    if (item.version.isEmpty() || !item.downloadURL.isValid())
        return std::nullopt;
    return item;
}

// A run of digits or a run of letters from a version; isNumber tells whether number or text holds
// it.
struct VersionPart {
    bool isNumber;
    qulonglong number;
    QString text;
};

// "v1.2" is version 1.2, and build metadata after a "+" ("1.2+45") names the same version.
QString comparableVersion(const QString& text) {
    QString version = text.trimmed();
    if (const qsizetype plus = version.indexOf(u'+'); plus >= 0)
        version.truncate(plus);
    // The "v" goes only when a digit follows, so a version that begins with a word keeps its first
    // letter.
    if (version.size() > 1 && (version.at(0) == u'v' || version.at(0) == u'V') && version.at(1).isDigit())
        version.remove(0, 1);
    return version;
}

// Splits at each change between digits and letters and drops everything else: "1.0-RC2" gives 1,
// 0, "rc", 2, the same parts as "1.0rc2".
QList<VersionPart> versionParts(const QString& text) {
    const QString version = comparableVersion(text);
    QList<VersionPart> parts;
    qsizetype index = 0;
    while (index < version.size()) {
        const QChar first = version.at(index);
        qsizetype end = index;
        if (first.isDigit()) {
            while (end < version.size() && version.at(end).isDigit())
                ++end;
            bool ok = false;
            const qulonglong number = version.mid(index, end - index).toULongLong(&ok);
            // A number too large for 64 bits counts as the largest value, so it ranks as very new
            // instead of as zero.
            parts.append({true, ok ? number : ~0ull, {}});
        } else if (first.isLetter()) {
            while (end < version.size() && version.at(end).isLetter())
                ++end;
            // Lower case makes "RC1" and "rc1" equal.
            parts.append({false, 0, version.mid(index, end - index).toLower()});
        } else {
            end = index + 1; // separators only separate
        }
        index = end;
    }
    return parts;
}

// The sign of what the longer version's remaining parts make of it.
int remainder(const QList<VersionPart>& parts, qsizetype from) {
    // Zeros are passed over until something decides: for "1.0.0b1" against "1.0" the rest is 0,
    // "b", 1, and the "b" makes it older. A rest of nothing but zeros leaves the versions equal.
    for (qsizetype index = from; index < parts.size(); ++index) {
        if (!parts[index].isNumber)
            return -1; // a pre-release of the shorter version
        if (parts[index].number != 0)
            return 1;
    }
    return 0;
}

} // namespace

namespace Appcast {

Result<QList<AppcastItem>> parse(const QByteArray& document) {
    QXmlStreamReader reader(document);
    if (!reader.readNextStartElement())
        return malformed(reader.hasError() ? reader.errorString() : QStringLiteral("it is empty"));
    if (reader.name() != QLatin1String("rss"))
        return malformed(QStringLiteral("it is not an RSS feed"));

    QList<AppcastItem> items;
    // The loops end both at a closing tag and at an XML error, so the error check after them is
    // what tells a complete feed from a broken one.
    while (reader.readNextStartElement()) {
        if (reader.name() != QLatin1String("channel")) {
            reader.skipCurrentElement();
            continue;
        }
        while (reader.readNextStartElement()) {
            if (reader.name() == QLatin1String("item")) {
                // An unusable item is skipped without failing the feed.
                if (auto item = readItem(reader))
                    items.append(*item);
            } else {
                reader.skipCurrentElement();
            }
        }
    }
    // One XML error rejects the whole feed, including the items already read, so a truncated
    // download does not pass for a shorter list.
    if (reader.hasError())
        return malformed(reader.errorString());
    return items;
}

// The first differing pair decides. "1.10" against "1.9" gives 1 = 1, then 10 > 9, so the result
// is 1.
int compareVersions(const QString& a, const QString& b) {
    const QList<VersionPart> left = versionParts(a);
    const QList<VersionPart> right = versionParts(b);
    const qsizetype common = std::min(left.size(), right.size());
    for (qsizetype index = 0; index < common; ++index) {
        const VersionPart& l = left[index];
        const VersionPart& r = right[index];
        if (l.isNumber && r.isNumber) {
            if (l.number != r.number)
                return l.number < r.number ? -1 : 1;
        } else if (l.isNumber != r.isNumber) {
            return l.isNumber ? 1 : -1; // "1.0.1" is newer than "1.0b1"
        } else if (const int order = l.text.compare(r.text); order != 0) {
            // Letter parts compare alphabetically, which places "b" before "rc".
            return order < 0 ? -1 : 1;
        }
    }
    if (left.size() > common)
        return remainder(left, common);
    // The rest belongs to b here, so the sign is turned round: "1.0" against "1.0.1" gives -1.
    if (right.size() > common)
        return -remainder(right, common);
    return 0;
}

// The order of the feed doesn't matter, except that the first of several items with equal versions
// is kept.
std::optional<AppcastItem> newestUpdate(const QList<AppcastItem>& items, const QString& currentVersion) {
    std::optional<AppcastItem> newest;
    for (const AppcastItem& item : items) {
        if (compareVersions(item.version, currentVersion) <= 0)
            continue;
        if (!newest || compareVersions(item.version, newest->version) > 0)
            newest = item;
    }
    return newest;
}

} // namespace Appcast
