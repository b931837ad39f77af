#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// The application a user works in, started fresh for one session of a benchmark and ended with it:
// "gtk3-widget-factory", "gnome-calculator", "qt-fixture" (the project's Qt controls fixture) or
// "writer" (LibreOffice Writer with its GTK 3 interface).
class BenchApplication {
public:
    static QStringList kinds();
    // Whether the application is installed here.
    static bool isAvailable(const QString& kind);

    explicit BenchApplication(QString kind);
    ~BenchApplication();

    // Starts it and waits until its window is shown and another client sees it on the accessibility
    // bus (and, for Writer, a further settle); empty on success, else what went wrong.
    QString start();
    // The process that owns the windows.
    qint64 processIdentifier() const { return m_processIdentifier; }
    // A question about one of its controls.
    QString question() const;
    // Makes its window the active one, as a click on it would.
    bool activate();

private:
    QString m_kind;
    QProcess m_process;
    qint64 m_processIdentifier = 0;
    QString m_window;
    std::unique_ptr<QTemporaryDir> m_profile;
};
