#include "backend/BackendConfiguration.h"

#include "shared/BuildConfig.h"
#include "shared/NetworkPolicy.h"

BackendConfiguration BackendConfiguration::fromBuildSettings() {
    return {QUrl(QString::fromUtf8(BuildConfig::backendBaseURL)),
            QString::fromUtf8(BuildConfig::backendAnonymousKey)};
}

bool BackendConfiguration::isAcceptable() const {
    return baseURL.isValid() && !baseURL.isRelative() && isSecureOrLoopback(baseURL);
}

QUrl BackendConfiguration::endpoint(const QString& path) const {
    QUrl url = baseURL;
    QString basePath = url.path();
    if (!basePath.endsWith(u'/'))
        basePath += u'/';
    url.setPath(basePath + path);
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}
