#pragma once

#include <QList>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QUrl>

#include <optional>
#include <utility>

class BenchBackend;
class XTestKeyboard;

// The real application (the build beside the benchmark), started fresh, with its log lines timed as
// they arrive; asked from its tray icon as a user asks.
class BenchGlimmerbay {
public:
    explicit BenchGlimmerbay(const QUrl& backend);
    ~BenchGlimmerbay();

    // Starts it and waits for its tray icon; empty on success, else what went wrong.
    QString start();
    qint64 processIdentifier() const { return m_process.processId(); }
    // The running helper process, or 0.
    qint64 helperProcessIdentifier() const;

    // Clicks the tray icon (once more if the click closed a panel a reply had left open), types the
    // question into the panel and waits a moment, as a user does before pressing Return.
    bool openPanelAndType(const QString& question);
    // Presses Return through XTEST; when it was pressed.
    double pressReturn(XTestKeyboard& keyboard);

    // What the application logged of the element list read since a moment: the count it listed (-1
    // for none), and whether it said the list was cut or lost.
    struct ElementListLogged {
        int listed = -1;
        bool cut = false;
        bool lost = false;
    };
    ElementListLogged elementListSince(double sinceMs);

    // What every question benchmark checks and starts first: the desktop, the keyboard and the
    // backend; an exit status when that failed.
    static std::optional<int> setUp(XTestKeyboard& keyboard, BenchBackend& backend);

    // The log so far: every line with the time it arrived.
    const QList<std::pair<double, QString>>& logLines();
    QString logSince(double sinceMs);
    std::optional<double> lineAfter(const QString& start, double sinceMs);

private:
    void read();

    QProcess m_process;
    QRect m_trayIcon;
    QString m_partial;
    QList<std::pair<double, QString>> m_lines;
};
