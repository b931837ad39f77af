/*
 * Merges three desktop sources into two flags, dark appearance and reduced motion, and signals
 * when either flips. The portal's answers arrive asynchronously over D-Bus and are stored, the
 * kdeglobals contents are stored whenever the file or its folder changes, and GNOME's settings are
 * read afresh each time. Each of these events ends in update(), which works out both flags from
 * scratch. The first result therefore rests on GNOME and KDE alone, and a portal reply may correct
 * it later.
 */
#include "platform/xdg/XdgDesktopAppearance.h"

#include "platform/xdg/DesktopAppearanceRules.h"
#include "platform/xdg/GnomeInterfaceSettings.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceNamespace = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");
const QString reducedMotionKey = QStringLiteral("reduced-motion");

// The portal's Read wraps the value in one more variant than its SettingChanged does.
std::optional<quint32> unsignedValue(QVariant value) {
    // A Read reply holding 1 arrives as variant(variant(1)) and takes two rounds; the value from
    // SettingChanged is already plain and takes none. The limit keeps a deeply nested value from
    // holding the loop.
    for (int depth = 0; depth < 3 && value.canConvert<QDBusVariant>() &&
                        value.metaType() == QMetaType::fromType<QDBusVariant>();
         ++depth)
        value = value.value<QDBusVariant>().variant();
    bool ok = false;
    const quint32 result = value.toUInt(&ok);
    return ok ? std::optional(result) : std::nullopt;
}

} // namespace

XdgDesktopAppearance::XdgDesktopAppearance(QObject* parent)
    : QObject(parent)
    , m_gnome(std::make_unique<GnomeInterfaceSettings>([this] { update(); })) {
    m_kdeGlobalsPath = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                       QStringLiteral("/kdeglobals");
    // KDE writes the file anew (a rename): the folder is watched too, to catch the new file.
    const QString folder = QFileInfo(m_kdeGlobalsPath).absolutePath();
    if (QDir(folder).exists())
        m_kdeGlobalsWatcher.addPath(folder);
    // Both signals lead to the same full reread, whether the file was written in place or
    // replaced.
    connect(&m_kdeGlobalsWatcher, &QFileSystemWatcher::directoryChanged, this, [this] { readKdeGlobals(); });
    connect(&m_kdeGlobalsWatcher, &QFileSystemWatcher::fileChanged, this, [this] { readKdeGlobals(); });
    // Loaded directly because readKdeGlobals() would also run update(), which follows once at the
    // end of the constructor.
    m_kdeGlobals = [this] {
        QFile file(m_kdeGlobalsPath);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    if (QFile::exists(m_kdeGlobalsPath))
        m_kdeGlobalsWatcher.addPath(m_kdeGlobalsPath);

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        // Subscribed before the reads below, so that a change made while they are under way is not
        // missed.
        bus.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
                    SLOT(portalSettingChanged(QString, QString, QDBusVariant)));
        readPortal(colorSchemeKey);
        readPortal(reducedMotionKey);
    }
    update();
}

// Defined here, where GnomeInterfaceSettings is a complete type that unique_ptr can delete.
XdgDesktopAppearance::~XdgDesktopAppearance() = default;

void XdgDesktopAppearance::watchChanges(QObject* context, std::function<void()> changed) {
    // The connection ends with either object. The callback reports later changes only, so a caller
    // reads the current flags itself.
    connect(this, &XdgDesktopAppearance::changed, context, [changed = std::move(changed)] { changed(); });
}

void XdgDesktopAppearance::readPortal(const QString& key) {
    QDBusMessage message =
        QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, QStringLiteral("Read"));
    message << appearanceNamespace << key;
    // The watcher is a child of this object, so a reply still pending at destruction is never
    // delivered to it.
    auto* call = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(message), this);
    connect(call, &QDBusPendingCallWatcher::finished, this,
            [this, key](QDBusPendingCallWatcher* finished) { portalValueRead(key, finished); });
}

void XdgDesktopAppearance::portalValueRead(const QString& key, QDBusPendingCallWatcher* call) {
    const QDBusPendingReply<QDBusVariant> reply = *call;
    // Deferred because this runs inside the watcher's own finished signal.
    call->deleteLater();
    // No portal, or one without this setting: the other sources answer.
    if (reply.isError())
        return;
    setPortalValue(key, unsignedValue(QVariant::fromValue(reply.value())));
}

void XdgDesktopAppearance::portalSettingChanged(const QString& settingsNamespace, const QString& key,
                                                const QDBusVariant& value) {
    // The signal covers every settings namespace of the portal, and the same key name may occur in
    // another one.
    if (settingsNamespace == appearanceNamespace)
        setPortalValue(key, unsignedValue(value.variant()));
}

// No value clears what the portal said before, which hands the decision to the next source.
// Unknown keys return without an update.
void XdgDesktopAppearance::setPortalValue(const QString& key, std::optional<quint32> value) {
    if (key == colorSchemeKey)
        m_portalColorScheme = value;
    else if (key == reducedMotionKey)
        m_portalReducedMotion = value;
    else
        return;
    update();
}

void XdgDesktopAppearance::readKdeGlobals() {
    QFile file(m_kdeGlobalsPath);
    // A file that cannot be opened replaces the old contents with nothing, so a deleted kdeglobals
    // stops counting.
    m_kdeGlobals = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    // QFileSystemWatcher drops a file that was removed or replaced, so the new one has to be added
    // again.
    if (file.exists() && !m_kdeGlobalsWatcher.files().contains(m_kdeGlobalsPath))
        m_kdeGlobalsWatcher.addPath(m_kdeGlobalsPath);
    update();
}

void XdgDesktopAppearance::update() {
    using namespace DesktopAppearanceRules;
    // A portal value of 0 states nothing and falls through like a missing one: with GNOME at
    // "default" and a theme named "Adwaita-dark", the result is dark.
    std::optional<bool> dark = m_portalColorScheme ? darkFromPortal(*m_portalColorScheme) : std::nullopt;
    if (!dark && m_gnome->isAvailable())
        dark = darkFromGnome(m_gnome->colorScheme(), m_gnome->gtkTheme());
    if (!dark)
        dark = darkFromKdeGlobals(m_kdeGlobals);

    // Settled separately from the colour scheme, so the two answers may come from different
    // sources.
    std::optional<bool> reduced =
        m_portalReducedMotion ? reducedMotionFromPortal(*m_portalReducedMotion) : std::nullopt;
    if (!reduced && m_gnome->isAvailable())
        reduced = reducedMotionFromGnome(m_gnome->enableAnimations());
    if (!reduced)
        reduced = reducedMotionFromKdeGlobals(m_kdeGlobals);

    const bool prefersDark = dark.value_or(false);
    const bool prefersReducedMotion = reduced.value_or(false);
    // Many events change neither result, such as an unrelated edit of kdeglobals. Both flags are
    // stored before the signal, so that listeners read the new pair.
    if (prefersDark == m_prefersDark && prefersReducedMotion == m_prefersReducedMotion)
        return;
    m_prefersDark = prefersDark;
    m_prefersReducedMotion = prefersReducedMotion;
    Q_EMIT changed();
}
