#pragma once

#include "shared/Result.h"

#include <QString>

// Makes the desktop hand addresses of a URL scheme (such as "glimmerbay://…") to an executable, which
// receives the address as its argument.
class URLSchemeRegistrar {
public:
    virtual ~URLSchemeRegistrar() = default;

    virtual Result<void> registerScheme(const QString& scheme, const QString& executablePath) = 0;
};
