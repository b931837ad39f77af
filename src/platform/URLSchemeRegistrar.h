#pragma once

#include "shared/Result.h"

#include <QString>

// Makes the desktop hand addresses of a URL scheme (such as "glimmerbay://…") to an executable, which
// receives the address as its argument.
class URLSchemeRegistrar {
public:
    virtual ~URLSchemeRegistrar() = default;

    virtual Result<void> registerScheme(const QString& scheme, const QString& executablePath) = 0;
    // Whether this executable was already registered for the scheme, so that a launch can skip it.
    virtual bool isRegistered(const QString& scheme, const QString& executablePath) const = 0;
};
