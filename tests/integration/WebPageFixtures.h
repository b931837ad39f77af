#pragma once

// What the web-page desktop tests show in the browsers: a local page with two buttons, and a Firefox
// profile without its first-run pages and questions.

#include <QByteArray>
#include <QFile>
#include <QString>

namespace WebPageFixtures {

inline const QByteArray page = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>Glimmerbay page</title>
<style>button { font-size: 24px; padding: 12px 24px; margin: 40px; }</style></head>
<body><h1>Settings</h1><button>Alpha button</button><button>Beta button</button></body></html>
)HTML";

inline const QByteArray firefoxPreferences = R"JS(
user_pref("browser.shell.checkDefaultBrowser", false);
user_pref("browser.aboutwelcome.enabled", false);
user_pref("browser.startup.homepage_override.mstone", "ignore");
user_pref("datareporting.policy.dataSubmissionEnabled", false);
user_pref("toolkit.telemetry.reportingpolicy.firstRun", false);
user_pref("browser.tabs.warnOnClose", false);
)JS";

inline bool writeFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

} // namespace WebPageFixtures
