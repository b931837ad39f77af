#include "AtspiBatchCalls.h"

#include <dbus/dbus.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <vector>

// libatspi keeps the table of known elements; an element named in a reply must come from it so that
// it is the same object libatspi hands out elsewhere. Exported by libatspi, though not in its headers.
extern "C" AtspiAccessible* _atspi_ref_accessible(const char* app, const char* path);

namespace {

constexpr const char* accessibleInterface = "org.a11y.atspi.Accessible";
constexpr const char* componentInterface = "org.a11y.atspi.Component";

struct MessageDeleter {
    void operator()(DBusMessage* message) const { dbus_message_unref(message); }
};
using MessagePtr = std::unique_ptr<DBusMessage, MessageDeleter>;

struct PendingDeleter {
    void operator()(DBusPendingCall* pending) const { dbus_pending_call_unref(pending); }
};
using PendingPtr = std::unique_ptr<DBusPendingCall, PendingDeleter>;

DBusConnection* busOf(AtspiAccessible* element) {
    const AtspiObject& object = element->parent;
    if (!object.app || !object.app->bus || !object.app->bus_name || !object.path)
        return nullptr;
    return object.app->bus;
}

MessagePtr newCall(AtspiAccessible* element, const char* interface, const char* method) {
    return MessagePtr(
        dbus_message_new_method_call(element->parent.app->bus_name, element->parent.path, interface, method));
}

// Sends every call before waiting for any answer; a null reply stands for an error or no answer.
std::vector<MessagePtr> sendAll(const std::vector<std::pair<AtspiAccessible*, MessagePtr>>& calls,
                                int timeoutMilliseconds) {
    std::vector<PendingPtr> pending;
    pending.reserve(calls.size());
    for (const auto& [element, message] : calls) {
        DBusPendingCall* call = nullptr;
        if (!message ||
            !dbus_connection_send_with_reply(busOf(element), message.get(), &call, timeoutMilliseconds))
            call = nullptr;
        pending.push_back(PendingPtr(call));
    }
    std::vector<MessagePtr> replies;
    replies.reserve(calls.size());
    for (const PendingPtr& call : pending) {
        MessagePtr reply;
        if (call) {
            dbus_pending_call_block(call.get());
            reply.reset(dbus_pending_call_steal_reply(call.get()));
            if (reply && dbus_message_get_type(reply.get()) != DBUS_MESSAGE_TYPE_METHOD_RETURN)
                reply.reset();
        }
        replies.push_back(std::move(reply));
    }
    return replies;
}

bool signatureIs(DBusMessage* reply, const char* signature) {
    return reply && dbus_message_has_signature(reply, signature);
}

std::optional<QString> stringProperty(DBusMessage* reply) {
    if (!signatureIs(reply, "v"))
        return std::nullopt;
    DBusMessageIter iter;
    DBusMessageIter variant;
    dbus_message_iter_init(reply, &iter);
    dbus_message_iter_recurse(&iter, &variant);
    if (dbus_message_iter_get_arg_type(&variant) != DBUS_TYPE_STRING)
        return std::nullopt;
    const char* text = nullptr;
    dbus_message_iter_get_basic(&variant, &text);
    return QString::fromUtf8(text);
}

} // namespace

namespace {

std::optional<QList<AtspiAccessible*>> childrenIn(DBusMessage* reply) {
    if (!signatureIs(reply, "a(so)"))
        return std::nullopt;
    QList<AtspiAccessible*> result;
    DBusMessageIter iter;
    DBusMessageIter array;
    dbus_message_iter_init(reply, &iter);
    dbus_message_iter_recurse(&iter, &array);
    while (dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_STRUCT) {
        DBusMessageIter reference;
        dbus_message_iter_recurse(&array, &reference);
        const char* name = nullptr;
        const char* path = nullptr;
        dbus_message_iter_get_basic(&reference, &name);
        dbus_message_iter_next(&reference);
        dbus_message_iter_get_basic(&reference, &path);
        // A null reference (an element gone meanwhile) is skipped, as one child at a time would.
        if (AtspiAccessible* child = _atspi_ref_accessible(name, path))
            result.append(child);
        dbus_message_iter_next(&array);
    }
    return result;
}

} // namespace

std::optional<QList<AtspiAccessible*>> AtspiBatchCalls::children(AtspiAccessible* element,
                                                                 int timeoutMilliseconds) {
    if (!element || !busOf(element))
        return std::nullopt;
    std::vector<std::pair<AtspiAccessible*, MessagePtr>> calls;
    calls.emplace_back(element, newCall(element, accessibleInterface, "GetChildren"));
    const std::vector<MessagePtr> replies = sendAll(calls, timeoutMilliseconds);
    return childrenIn(replies.front().get());
}

QList<AtspiBatchCalls::RoleAndStates> AtspiBatchCalls::rolesAndStates(const QList<AtspiAccessible*>& elements,
                                                                      int timeoutMilliseconds) {
    std::vector<std::pair<AtspiAccessible*, MessagePtr>> calls;
    for (AtspiAccessible* element : elements) {
        const bool reachable = busOf(element) != nullptr;
        calls.emplace_back(element,
                           reachable ? newCall(element, accessibleInterface, "GetRole") : MessagePtr());
        calls.emplace_back(element,
                           reachable ? newCall(element, accessibleInterface, "GetState") : MessagePtr());
        for (const char* property : {"Name"}) {
            MessagePtr call;
            if (reachable) {
                call = newCall(element, "org.freedesktop.DBus.Properties", "Get");
                if (call)
                    dbus_message_append_args(call.get(), DBUS_TYPE_STRING, &accessibleInterface,
                                             DBUS_TYPE_STRING, &property, DBUS_TYPE_INVALID);
            }
            calls.emplace_back(element, std::move(call));
        }
    }
    const std::vector<MessagePtr> replies = sendAll(calls, timeoutMilliseconds);
    QList<RoleAndStates> result;
    for (qsizetype i = 0; i < elements.size(); ++i) {
        RoleAndStates answer;
        if (DBusMessage* role = replies[3 * i].get(); signatureIs(role, "u")) {
            dbus_uint32_t number = 0;
            dbus_message_get_args(role, nullptr, DBUS_TYPE_UINT32, &number, DBUS_TYPE_INVALID);
            gchar* name = atspi_role_get_name(static_cast<AtspiRole>(number));
            answer.roleName = name ? QString::fromUtf8(name) : QString();
            g_free(name);
        }
        if (DBusMessage* states = replies[3 * i + 1].get(); signatureIs(states, "au")) {
            DBusMessageIter iter;
            DBusMessageIter array;
            dbus_message_iter_init(states, &iter);
            dbus_message_iter_recurse(&iter, &array);
            quint64 bits = 0;
            for (int word = 0; word < 2 && dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_UINT32;
                 ++word) {
                dbus_uint32_t value = 0;
                dbus_message_iter_get_basic(&array, &value);
                bits |= static_cast<quint64>(value) << (32 * word);
                dbus_message_iter_next(&array);
            }
            answer.states = stateNames(bits);
        }
        answer.name = stringProperty(replies[3 * i + 2].get());
        result.append(std::move(answer));
    }
    return result;
}

QList<AtspiBatchCalls::ExtentsAndChildren>
AtspiBatchCalls::extentsAndChildren(const QList<AtspiAccessible*>& elements, const QList<bool>& withChildren,
                                    int timeoutMilliseconds) {
    std::vector<std::pair<AtspiAccessible*, MessagePtr>> calls;
    for (qsizetype i = 0; i < elements.size(); ++i) {
        AtspiAccessible* element = elements[i];
        MessagePtr call;
        MessagePtr childrenCall;
        if (busOf(element)) {
            call = newCall(element, componentInterface, "GetExtents");
            dbus_uint32_t coordinates = ATSPI_COORD_TYPE_SCREEN;
            if (call)
                dbus_message_append_args(call.get(), DBUS_TYPE_UINT32, &coordinates, DBUS_TYPE_INVALID);
            if (withChildren[i])
                childrenCall = newCall(element, accessibleInterface, "GetChildren");
        }
        calls.emplace_back(element, std::move(call));
        calls.emplace_back(element, std::move(childrenCall));
    }
    const std::vector<MessagePtr> replies = sendAll(calls, timeoutMilliseconds);
    QList<ExtentsAndChildren> result;
    for (qsizetype i = 0; i < elements.size(); ++i) {
        ExtentsAndChildren answer;
        if (DBusMessage* reply = replies[2 * i].get(); signatureIs(reply, "(iiii)")) {
            DBusMessageIter iter;
            DBusMessageIter rect;
            dbus_message_iter_init(reply, &iter);
            dbus_message_iter_recurse(&iter, &rect);
            dbus_int32_t values[4] = {};
            for (dbus_int32_t& value : values) {
                dbus_message_iter_get_basic(&rect, &value);
                dbus_message_iter_next(&rect);
            }
            // Hidden elements report absurd extents.
            if (values[0] != INT_MIN && values[1] != INT_MIN && values[2] >= 0 && values[3] >= 0)
                answer.extents = QRectF(values[0], values[1], values[2], values[3]);
        }
        answer.children = childrenIn(replies[2 * i + 1].get());
        result.append(std::move(answer));
    }
    return result;
}

namespace {

QString roleNameOf(dbus_uint32_t number) {
    gchar* name = atspi_role_get_name(static_cast<AtspiRole>(number));
    QString text = name ? QString::fromUtf8(name) : QString();
    g_free(name);
    return text;
}

quint64 stateBits(DBusMessageIter* array) {
    quint64 bits = 0;
    for (int word = 0; word < 2 && dbus_message_iter_get_arg_type(array) == DBUS_TYPE_UINT32; ++word) {
        dbus_uint32_t value = 0;
        dbus_message_iter_get_basic(array, &value);
        bits |= static_cast<quint64>(value) << (32 * word);
        dbus_message_iter_next(array);
    }
    return bits;
}

// The path of an (so) reference, leaving the iterator past it.
QString referencePath(DBusMessageIter* iter) {
    DBusMessageIter reference;
    dbus_message_iter_recurse(iter, &reference);
    dbus_message_iter_next(&reference);
    const char* path = nullptr;
    dbus_message_iter_get_basic(&reference, &path);
    dbus_message_iter_next(iter);
    return QString::fromUtf8(path);
}

} // namespace

std::optional<AtspiBatchCalls::ApplicationCache> AtspiBatchCalls::applicationCache(AtspiAccessible* element,
                                                                                   int timeoutMilliseconds) {
    if (!element || !busOf(element))
        return std::nullopt;
    std::vector<std::pair<AtspiAccessible*, MessagePtr>> calls;
    calls.emplace_back(element, MessagePtr(dbus_message_new_method_call(element->parent.app->bus_name,
                                                                        "/org/a11y/atspi/cache",
                                                                        "org.a11y.atspi.Cache", "GetItems")));
    const std::vector<MessagePtr> replies = sendAll(calls, timeoutMilliseconds);
    DBusMessage* reply = replies.front().get();
    if (!signatureIs(reply, "a((so)(so)(so)iiassusau)"))
        return std::nullopt;
    ApplicationCache cache;
    QHash<QString, QList<std::pair<int, QString>>> indexed;
    DBusMessageIter iter;
    DBusMessageIter array;
    dbus_message_iter_init(reply, &iter);
    dbus_message_iter_recurse(&iter, &array);
    while (dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_STRUCT) {
        DBusMessageIter item;
        dbus_message_iter_recurse(&array, &item);
        const QString path = referencePath(&item);
        referencePath(&item); // the application
        const QString parentPath = referencePath(&item);
        dbus_int32_t index = -1;
        dbus_int32_t childCount = 0;
        dbus_message_iter_get_basic(&item, &index);
        dbus_message_iter_next(&item);
        dbus_message_iter_get_basic(&item, &childCount);
        dbus_message_iter_next(&item);
        dbus_message_iter_next(&item); // interfaces
        const char* name = nullptr;
        dbus_message_iter_get_basic(&item, &name);
        dbus_message_iter_next(&item);
        dbus_uint32_t role = 0;
        dbus_message_iter_get_basic(&item, &role);
        dbus_message_iter_next(&item);
        const char* description = nullptr;
        dbus_message_iter_get_basic(&item, &description);
        dbus_message_iter_next(&item);
        DBusMessageIter states;
        dbus_message_iter_recurse(&item, &states);
        cache.elements.insert(path, {QString::fromUtf8(name), QString::fromUtf8(description),
                                     roleNameOf(role), stateNames(stateBits(&states)), childCount});
        indexed[parentPath].append({index, path});
        dbus_message_iter_next(&array);
    }
    for (auto it = indexed.begin(); it != indexed.end(); ++it) {
        const auto parent = cache.elements.constFind(it.key());
        if (parent == cache.elements.cend() || parent->childCount != it->size())
            continue;
        std::sort(it->begin(), it->end());
        QStringList ordered;
        for (qsizetype i = 0; i < it->size(); ++i) {
            if ((*it)[i].first != i)
                break;
            ordered.append((*it)[i].second);
        }
        if (ordered.size() == it->size())
            cache.children.insert(it.key(), ordered);
    }
    // A parent without children holds them all.
    for (auto it = cache.elements.cbegin(); it != cache.elements.cend(); ++it) {
        if (it->childCount == 0)
            cache.children.insert(it.key(), {});
    }
    return cache;
}

AtspiAccessible* AtspiBatchCalls::elementAt(AtspiAccessible* sibling, const QString& path) {
    if (!sibling || !busOf(sibling))
        return nullptr;
    return _atspi_ref_accessible(sibling->parent.app->bus_name, path.toUtf8().constData());
}

QSet<QString> AtspiBatchCalls::stateNames(quint64 bits) {
    static const auto* type = static_cast<GEnumClass*>(g_type_class_ref(ATSPI_TYPE_STATE_TYPE));
    QSet<QString> names;
    for (int state = 0; state < 64; ++state) {
        if (!(bits & (quint64(1) << state)))
            continue;
        if (const GEnumValue* value = g_enum_get_value(const_cast<GEnumClass*>(type), state))
            names.insert(QString::fromUtf8(value->value_nick));
    }
    return names;
}
