/*
 * Runs the development backend from the command line. It reads the options into the settings,
 * refuses any host that is not loopback, then builds the server, takes up saved sessions and
 * queues scripted replies. Only after that does it bind, print the address and serve until
 * stopped. Exit code 2 means wrong options or an unusable script, and 1 means that the server
 * could not listen or serve.
 */
#include "DevBackendServer.h"

#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>

#include <csignal>
#include <cstdio>
#include <iostream>

#include <sys/prctl.h>
#include <unistd.h>

namespace {

void printUsage() {
    std::cout
        << "usage: glimmerbay-dev-backend [options]\n"
           "  --host ADDRESS          loopback address to listen on (default 127.0.0.1)\n"
           "  --port N                port; 0 picks a free one (default 54321)\n"
           "  --anon-key KEY          the apikey every token, logout and chat request must carry\n"
           "  --token-lifetime S      seconds until an issued access token expires (default 3600)\n"
           "  --sign-in-page          show a \"Continue\" page instead of redirecting at once\n"
           "  --user-id ID  --user-email ADDRESS  --user-name NAME   the signed-in user\n"
           "  --script FILE           replies to queue at start: {\"chat\": [...], \"token\": [...], ...}\n"
           "  --state FILE            keep the sessions it issues in FILE, and honour them after a restart\n"
           "See tools/dev-backend/README.md for the control API.\n";
}

bool isLoopback(const QString& host) {
    if (host == QLatin1String("localhost"))
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace

int main(int argc, char* argv[]) {
    DevBackendServer::Settings settings;
    // The default key is a string literal supplied by a macro at build time; --anon-key replaces
    // it.
    settings.anonymousKey = QStringLiteral(GLIMMERBAY_DEFAULT_ANONYMOUS_KEY);
    QString host = QStringLiteral("127.0.0.1");
    int port = 54321;
    QString scriptPath;

    for (int i = 1; i < argc; ++i) {
        const QString option = QString::fromLocal8Bit(argv[i]);
        // Takes the argument after the current option and moves i onto it, so the loop does not
        // read it as an option. With "--port 0" as the first two arguments, i goes from 1 to 2
        // here and the loop carries on at 3. Call it once per option, since each call uses up an
        // argument.
        const auto value = [&]() -> QString {
            if (i + 1 >= argc) {
                std::cerr << "glimmerbay-dev-backend: " << argv[i] << " needs a value\n";
                // A return here would only leave the lambda, so the process is ended directly.
                std::exit(2);
            }
            return QString::fromLocal8Bit(argv[++i]);
        };
        if (option == QLatin1String("--host"))
            host = value();
        else if (option == QLatin1String("--port"))
            port = value().toInt();
        else if (option == QLatin1String("--anon-key"))
            settings.anonymousKey = value();
        else if (option == QLatin1String("--token-lifetime"))
            settings.tokenLifetimeSeconds = value().toLongLong();
        else if (option == QLatin1String("--sign-in-page"))
            settings.signInPage = true;
        else if (option == QLatin1String("--user-id"))
            settings.userIdentifier = value();
        else if (option == QLatin1String("--user-email"))
            settings.userEmail = value();
        else if (option == QLatin1String("--user-name"))
            settings.userFullName = value();
        else if (option == QLatin1String("--script"))
            scriptPath = value();
        else if (option == QLatin1String("--state"))
            settings.statePath = value();
        else if (option == QLatin1String("--exit-with-parent")) {
            // A test that crashes must not leave the server holding its output pipe open.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            // The death signal covers only a parent that dies after the prctl call. If it died
            // earlier, this process has already been handed to process 1 and no signal would come,
            // so it leaves now.
            if (getppid() == 1)
                return 1;
        } else if (option == QLatin1String("--help") || option == QLatin1String("-h")) {
            printUsage();
            return 0;
        } else {
            std::cerr << "glimmerbay-dev-backend: unknown option " << argv[i] << '\n';
            printUsage();
            return 2;
        }
    }
    // Test tokens only ever travel on this machine.
    if (!isLoopback(host)) {
        // Checked after the loop, when the last --host given has taken effect.
        std::cerr << "glimmerbay-dev-backend: refusing to listen on " << host.toStdString()
                  << ": only loopback addresses are allowed\n";
        return 2;
    }

    DevBackendServer server(settings);
    QString stateError;
    // Not fatal: the server starts without the old sessions, and clients have to sign in again.
    if (!server.loadSessions(stateError))
        std::cerr << "glimmerbay-dev-backend: " << stateError.toStdString()
                  << "; the sessions issued before are not honoured\n";
    if (!scriptPath.isEmpty()) {
        QFile file(scriptPath);
        // A file that cannot be opened and one that does not parse both end as an empty document,
        // so the single check below catches either case.
        const QJsonDocument script =
            file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()) : QJsonDocument();
        if (!script.isObject()) {
            std::cerr << "glimmerbay-dev-backend: " << scriptPath.toStdString() << " is not a JSON object\n";
            return 2;
        }
        const QJsonObject replies = script.object();
        // Each key names an endpoint and its value lists the replies. An unknown endpoint or a
        // reply that is not an object stops the start. Queuing happens before the server listens,
        // so the first request already finds its scripted reply.
        for (auto it = replies.begin(); it != replies.end(); ++it) {
            QString error;
            if (!server.queueReplies(it.key(), it.value().toArray(), error)) {
                std::cerr << "glimmerbay-dev-backend: " << error.toStdString() << '\n';
                return 2;
            }
        }
    }

    // The result differs from the requested port when that was 0, so the address printed below
    // uses boundPort.
    const int boundPort = server.bind(host, port);
    if (boundPort < 0) {
        std::cerr << "glimmerbay-dev-backend: cannot listen on " << host.toStdString() << ':' << port
                  << ": the port is taken (is another server already using it?)\n";
        return 1;
    }
    const QString hostInURL = host.contains(u':') ? u'[' + host + u']' : host;
    // Printed only once the port is bound, and flushed by endl, so a program reading this output
    // through a pipe gets the address at once, before serve blocks.
    std::cout << "glimmerbay-dev-backend listening on http://" << hostInURL.toStdString() << ':' << boundPort
              << "/" << std::endl;
    return server.serve() ? 0 : 1;
}
