#pragma once

#include <QString>

#include <atspi/atspi.h>
#include <glib-object.h>

#include <memory>
#include <vector>

// Owners for GLib and GObject values handed to us with full transfer.
struct GObjectUnref {
    void operator()(gpointer object) const {
        if (object)
            g_object_unref(object);
    }
};
template <typename T> using GObjectPtr = std::unique_ptr<T, GObjectUnref>;
// Elements held one reference each.
using AtspiAccessibleList = std::vector<GObjectPtr<AtspiAccessible>>;

// A new reference to an object held elsewhere.
template <typename T> GObjectPtr<T> newReference(T* object) {
    return GObjectPtr<T>(object ? static_cast<T*>(g_object_ref(object)) : nullptr);
}

struct GFreeDeleter {
    void operator()(gpointer memory) const { g_free(memory); }
};
using GCharPtr = std::unique_ptr<gchar, GFreeDeleter>;

// A string handed over with full transfer; empty for none.
inline QString takeString(gchar* owned) {
    const GCharPtr text(owned);
    return text ? QString::fromUtf8(text.get()) : QString();
}

struct GArrayFree {
    void operator()(GArray* array) const {
        if (array)
            g_array_free(array, TRUE);
    }
};
using GArrayPtr = std::unique_ptr<GArray, GArrayFree>;

struct GHashTableUnref {
    void operator()(GHashTable* table) const {
        if (table)
            g_hash_table_unref(table);
    }
};
using GHashTablePtr = std::unique_ptr<GHashTable, GHashTableUnref>;

// Receives a GError out-parameter and frees it.
class GErrorSlot {
public:
    GError** out() { return &m_error; }
    bool failed() const { return m_error != nullptr; }
    ~GErrorSlot() {
        if (m_error)
            g_error_free(m_error);
    }

private:
    GError* m_error = nullptr;
};

// A relation set from atspi_accessible_get_relation_set: an array of owned relations.
struct AtspiRelationsFree {
    void operator()(GArray* relations) const {
        if (!relations)
            return;
        for (guint i = 0; i < relations->len; ++i)
            g_object_unref(g_array_index(relations, AtspiRelation*, i));
        g_array_free(relations, TRUE);
    }
};
using AtspiRelationsPtr = std::unique_ptr<GArray, AtspiRelationsFree>;
