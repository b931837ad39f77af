#include "backend/BackendConfiguration.h"

#include "shared/BuildConfig.h"
#include "shared/NetworkPolicy.h"

#include <optional>

namespace {

// A local backend on another port of this machine (several test runs share one machine). Only plain
// http to a loopback address is taken, so the variable can never send tokens elsewhere.
std::optional<QUrl> localBackendOverride() {
    const QUrl url(qEnvironmentVariable("GLIMMERBAY_BACKEND_BASE_URL"));
    if (url.scheme() != QLatin1String("http") || !isSecureOrLoopback(url))
        return std::nullopt;
    return url;
}

} // namespace

BackendConfiguration BackendConfiguration::fromBuildSettings() {
    const auto local = localBackendOverride();
    return {local.value_or(QUrl(QString::fromUtf8(BuildConfig::backendBaseURL))),
            QString::fromUtf8(BuildConfig::backendAnonymousKey), local.has_value()};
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
