#pragma once

#include <QString>
#include <QUrl>

// One release offered by an update feed.
struct AppcastItem {
    QString title;
    // Compared with the running version.
    QString version;
    // Shown to the user: the marketing version when the feed gives one, else `version`.
    QString displayVersion;
    // The enclosure: the download itself.
    QUrl downloadURL;
    // The item's link (release page), when it has a usable one.
    QUrl infoURL;

    // What the user's browser opens: the release page, else the download.
    QUrl downloadPage() const { return infoURL.isValid() ? infoURL : downloadURL; }

    friend bool operator==(const AppcastItem&, const AppcastItem&) = default;
};
