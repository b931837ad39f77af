// GLib first: its headers use "signals" as a name, which Qt defines as a keyword.
#include <gio/gio.h>

#include "platform/xdg/GnomeInterfaceSettings.h"

namespace {

constexpr const char* schemaId = "org.gnome.desktop.interface";

// g_settings_get_string() hands over an allocated string, so it is copied into the QString before
// g_free() releases it.
QString stringValue(GSettings* settings, const char* key) {
    gchar* value = g_settings_get_string(settings, key);
    const QString result = QString::fromUtf8(value);
    g_free(value);
    return result;
}

} // namespace

// Owns the GSettings reference and its signal connection. settings stays null when the schema or a
// required key is missing, and each getter tests for that.
struct GnomeInterfaceSettings::Handle {
    GSettings* settings = nullptr;
    gulong changedHandler = 0;
    bool hasColorScheme = false;

    ~Handle() {
        if (!settings)
            return;
        // The handler carries a raw pointer to the owner. Dropping our reference alone would leave
        // it connected if anything else still held the object.
        if (changedHandler)
            g_signal_handler_disconnect(settings, changedHandler);
        g_object_unref(settings);
    }
};

GnomeInterfaceSettings::GnomeInterfaceSettings(std::function<void()> changed)
    : m_handle(std::make_unique<Handle>())
    , m_changed(std::move(changed)) {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    // g_settings_new() aborts the process for a schema that is not installed: look it up first.
    GSettingsSchema* schema = source ? g_settings_schema_source_lookup(source, schemaId, TRUE) : nullptr;
    if (!schema)
        return;
    // Kept apart from the required keys: a schema without color-scheme still serves the theme and
    // the animations.
    m_handle->hasColorScheme = g_settings_schema_has_key(schema, "color-scheme");
    const bool hasTheKeys = g_settings_schema_has_key(schema, "gtk-theme") &&
                            g_settings_schema_has_key(schema, "enable-animations");
    // Released before the check below so that both outcomes give the lookup's reference back.
    g_settings_schema_unref(schema);
    if (!hasTheKeys)
        return;
    m_handle->settings = g_settings_new(schemaId);
    // Connected without a key name, so the callback also runs for keys of this schema that no
    // getter reads.
    m_handle->changedHandler = g_signal_connect(
        m_handle->settings, "changed", G_CALLBACK(+[](GSettings*, const gchar*, gpointer self) {
            const auto* owner = static_cast<GnomeInterfaceSettings*>(self);
            if (owner->m_changed)
                owner->m_changed();
        }),
        this);
}

// Defined here because unique_ptr needs the complete Handle to delete it.
GnomeInterfaceSettings::~GnomeInterfaceSettings() = default;

bool GnomeInterfaceSettings::isAvailable() const {
    return m_handle->settings != nullptr;
}

QString GnomeInterfaceSettings::colorScheme() const {
    if (!m_handle->settings || !m_handle->hasColorScheme)
        return {};
    return stringValue(m_handle->settings, "color-scheme");
}

QString GnomeInterfaceSettings::gtkTheme() const {
    return m_handle->settings ? stringValue(m_handle->settings, "gtk-theme") : QString();
}

bool GnomeInterfaceSettings::enableAnimations() const {
    // Without settings this answers true, so a missing schema never reads as a wish for less
    // motion.
    return !m_handle->settings || g_settings_get_boolean(m_handle->settings, "enable-animations");
}
