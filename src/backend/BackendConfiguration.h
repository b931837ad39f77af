#pragma once

#include <QString>
#include <QUrl>

// Where the backend lives and the public key that every token, logout and chat request carries.
struct BackendConfiguration {
    QUrl baseURL;
    QString anonymousKey;
    // A local backend named in the environment rather than the one the application was built with.
    bool isLocalOverride = false;

    // The deployment settings the application was built with; GLIMMERBAY_BACKEND_BASE_URL in the
    // environment may name a local backend (http on loopback) in place of the address.
    static BackendConfiguration fromBuildSettings();

    // Tokens travel only to an absolute https address, or to plain http on this machine.
    bool isAcceptable() const;
    // The base address with a path such as "auth/v1/token" appended.
    QUrl endpoint(const QString& path) const;
};
