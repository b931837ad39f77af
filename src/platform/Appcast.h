#pragma once

#include "platform/AppcastItem.h"
#include "shared/Result.h"

#include <QByteArray>
#include <QList>

#include <optional>

// The update feed: an RSS document whose items each carry a version and a download enclosure, in the
// appcast vocabulary that update feeds commonly use:
//
//   <rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle">
//     <channel><item>
//       <title>Glimmerbay 1.2</title>
//       <link>https://glimmerbay.app/releases/1.2</link>
//       <sparkle:version>1.2.0</sparkle:version>
//       <sparkle:shortVersionString>1.2</sparkle:shortVersionString>
//       <enclosure url="https://glimmerbay.app/download/glimmerbay-1.2.tar.gz" length="123" type="..."/>
//     </item></channel>
//   </rss>
//
// The version may also be given as the enclosure's sparkle:version attribute (and the short version
// as sparkle:shortVersionString). Items without a version or without an https enclosure (plain http
// only to this machine) are left out; a link that isn't https is ignored.
namespace Appcast {

Result<QList<AppcastItem>> parse(const QByteArray& document);

// Negative, zero or positive as version a is older than, the same as or newer than b. Numbers
// compare as numbers ("1.10" > "1.9"), missing trailing zeros don't count ("1.0" = "1.0.0"), and a
// letter suffix marks a pre-release ("1.0b2" < "1.0", "1.0b2" < "1.0b10" < "1.0rc1"). A leading "v"
// and build metadata after "+" don't count ("v1.2" = "1.2" = "1.2+45").
int compareVersions(const QString& a, const QString& b);

// The newest item that is newer than the running version, if any.
std::optional<AppcastItem> newestUpdate(const QList<AppcastItem>& items, const QString& currentVersion);

} // namespace Appcast
