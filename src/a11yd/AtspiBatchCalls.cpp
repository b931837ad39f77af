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

MessagePtr propertyCall(AtspiAccessible* element, const char* interface, const char* property) {
    MessagePtr call = newCall(element, "org.freedesktop.DBus.Properties", "Get");
    if (call)
        dbus_message_append_args(call.get(), DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &property,
                                 DBUS_TYPE_INVALID);
    return call;
}

// A call waits behind those sent before it in the same batch: each is given time for those too, up
// to a bound that keeps a batch to an application that stopped answering short.
constexpr int allowancePerQueuedCallMilliseconds = 1;
constexpr int batchTimeoutBoundMilliseconds = 500;

// Sends every call without waiting for any answer; a null entry stands for a call not sent.
std::vector<PendingPtr> sendEach(const std::vector<std::pair<AtspiAccessible*, MessagePtr>>& calls,
                                 int timeoutMilliseconds) {
    std::vector<PendingPtr> pending;
    pending.reserve(calls.size());
    int queued = 0;
    for (const auto& [element, message] : calls) {
        DBusPendingCall* call = nullptr;
        const int timeout = std::max(
            timeoutMilliseconds, std::min(timeoutMilliseconds + queued * allowancePerQueuedCallMilliseconds,
                                          batchTimeoutBoundMilliseconds));
        if (!message || !dbus_connection_send_with_reply(busOf(element), message.get(), &call, timeout))
            call = nullptr;
        else
            ++queued;
        pending.push_back(PendingPtr(call));
    }
    return pending;
}

AtspiBatchCalls::PendingCall shared(PendingPtr call) {
    return AtspiBatchCalls::PendingCall(call.release(), [](DBusPendingCall* owned) {
        if (owned)
            dbus_pending_call_unref(owned);
    });
}

// A null reply stands for an error or no answer; timedOut tells the latter.
MessagePtr awaitReply(DBusPendingCall* call, bool* timedOut = nullptr) {
    MessagePtr reply;
    if (call) {
        dbus_pending_call_block(call);
        reply.reset(dbus_pending_call_steal_reply(call));
        if (reply && dbus_message_get_type(reply.get()) != DBUS_MESSAGE_TYPE_METHOD_RETURN) {
            if (timedOut)
                *timedOut = dbus_message_is_error(reply.get(), DBUS_ERROR_NO_REPLY);
            reply.reset();
        }
    } else if (timedOut) {
        *timedOut = false;
    }
    return reply;
}

// Sends every call before waiting for any answer.
std::vector<MessagePtr> sendAll(const std::vector<std::pair<AtspiAccessible*, MessagePtr>>& calls,
                                int timeoutMilliseconds, std::vector<bool>* timedOut = nullptr) {
    const std::vector<PendingPtr> pending = sendEach(calls, timeoutMilliseconds);
    std::vector<MessagePtr> replies;
    replies.reserve(calls.size());
    if (timedOut)
        timedOut->assign(calls.size(), false);
    for (std::size_t i = 0; i < pending.size(); ++i) {
        bool late = false;
        replies.push_back(awaitReply(pending[i].get(), &late));
        if (timedOut)
            (*timedOut)[i] = late;
    }
    return replies;
}

bool signatureIs(DBusMessage* reply, const char* signature) {
    return reply && dbus_message_has_signature(reply, signature);
}

// Whether a property's reply holds a value of the type, then read into value.
bool propertyValue(DBusMessage* reply, int type, void* value) {
    if (!signatureIs(reply, "v"))
        return false;
    DBusMessageIter iter;
    DBusMessageIter variant;
    dbus_message_iter_init(reply, &iter);
    dbus_message_iter_recurse(&iter, &variant);
    if (dbus_message_iter_get_arg_type(&variant) != type)
        return false;
    dbus_message_iter_get_basic(&variant, value);
    return true;
}

std::optional<QString> stringProperty(DBusMessage* reply) {
    const char* text = nullptr;
    if (!propertyValue(reply, DBUS_TYPE_STRING, &text))
        return std::nullopt;
    return QString::fromUtf8(text);
}

std::optional<int> intProperty(DBusMessage* reply) {
    dbus_int32_t value = 0;
    if (!propertyValue(reply, DBUS_TYPE_INT32, &value))
        return std::nullopt;
    return value;
}

} // namespace

namespace {

// The two strings of the structure or dictionary entry at an iterator, which stays where it is.
std::pair<const char*, const char*> twoStrings(DBusMessageIter* iter) {
    DBusMessageIter inside;
    dbus_message_iter_recurse(iter, &inside);
    const char* first = nullptr;
    const char* second = nullptr;
    dbus_message_iter_get_basic(&inside, &first);
    dbus_message_iter_next(&inside);
    dbus_message_iter_get_basic(&inside, &second);
    return {first, second};
}

std::optional<QList<AtspiAccessible*>> childrenIn(DBusMessage* reply) {
    if (!signatureIs(reply, "a(so)"))
        return std::nullopt;
    QList<AtspiAccessible*> result;
    DBusMessageIter iter;
    DBusMessageIter array;
    dbus_message_iter_init(reply, &iter);
    dbus_message_iter_recurse(&iter, &array);
    while (dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_STRUCT) {
        const auto [name, path] = twoStrings(&array);
        // A null reference (an element gone meanwhile) is skipped, as one child at a time would.
        if (AtspiAccessible* child = _atspi_ref_accessible(name, path))
            result.append(child);
        dbus_message_iter_next(&array);
    }
    return result;
}

// The path of an (so) reference, leaving the iterator past it.
QString referencePath(DBusMessageIter* iter) {
    const char* path = twoStrings(iter).second;
    dbus_message_iter_next(iter);
    return QString::fromUtf8(path);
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

QList<std::optional<qint64>> AtspiBatchCalls::processIdentifiers(const QList<AtspiAccessible*>& elements,
                                                                 int timeoutMilliseconds) {
    DBusConnection* bus = atspi_get_a11y_bus();
    std::vector<PendingPtr> pending;
    for (AtspiAccessible* element : elements) {
        DBusPendingCall* call = nullptr;
        if (bus && busOf(element)) {
            const MessagePtr message(
                dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                             "org.freedesktop.DBus", "GetConnectionUnixProcessID"));
            const char* name = element->parent.app->bus_name;
            if (!message ||
                !dbus_message_append_args(message.get(), DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID) ||
                !dbus_connection_send_with_reply(bus, message.get(), &call, timeoutMilliseconds))
                call = nullptr;
        }
        pending.push_back(PendingPtr(call));
    }
    QList<std::optional<qint64>> result;
    for (const PendingPtr& call : pending) {
        const MessagePtr reply = awaitReply(call.get());
        dbus_uint32_t process = 0;
        if (signatureIs(reply.get(), "u") &&
            dbus_message_get_args(reply.get(), nullptr, DBUS_TYPE_UINT32, &process, DBUS_TYPE_INVALID))
            result.append(static_cast<qint64>(process));
        else
            result.append(std::nullopt);
    }
    return result;
}

QList<std::optional<QList<AtspiAccessible*>>>
AtspiBatchCalls::childrenOfEach(const QList<AtspiAccessible*>& elements, int timeoutMilliseconds) {
    std::vector<std::pair<AtspiAccessible*, MessagePtr>> calls;
    for (AtspiAccessible* element : elements)
        calls.emplace_back(element, busOf(element) ? newCall(element, accessibleInterface, "GetChildren")
                                                   : MessagePtr());
    QList<std::optional<QList<AtspiAccessible*>>> result;
    for (const MessagePtr& reply : sendAll(calls, timeoutMilliseconds))
        result.append(childrenIn(reply.get()));
    return result;
}

QList<QStringList> AtspiBatchCalls::relationTargets(const QList<AtspiAccessible*>& elements,
                                                    AtspiRelationType type, int timeoutMilliseconds) {
    return relationTargets(askRelationSets(elements, timeoutMilliseconds), type);
}

std::vector<AtspiBatchCalls::PendingCall>
AtspiBatchCalls::askRelationSets(const QList<AtspiAccessible*>& elements, int timeoutMilliseconds) {
    std::vector<std::pair<AtspiAccessible*, MessagePtr>> calls;
    for (AtspiAccessible* element : elements)
        calls.emplace_back(element, busOf(element) ? newCall(element, accessibleInterface, "GetRelationSet")
                                                   : MessagePtr());
    std::vector<PendingCall> result;
    for (PendingPtr& call : sendEach(calls, timeoutMilliseconds))
        result.push_back(shared(std::move(call)));
    return result;
}

QList<QStringList> AtspiBatchCalls::relationTargets(const std::vector<PendingCall>& pending,
                                                    AtspiRelationType type) {
    std::vector<MessagePtr> replies;
    for (const PendingCall& call : pending)
        replies.push_back(awaitReply(call.get()));
    QList<QStringList> result;
    for (const MessagePtr& reply : replies) {
        QStringList targets;
        if (signatureIs(reply.get(), "a(ua(so))")) {
            DBusMessageIter iter;
            DBusMessageIter relations;
            dbus_message_iter_init(reply.get(), &iter);
            dbus_message_iter_recurse(&iter, &relations);
            while (dbus_message_iter_get_arg_type(&relations) == DBUS_TYPE_STRUCT) {
                DBusMessageIter relation;
                dbus_message_iter_recurse(&relations, &relation);
                dbus_uint32_t relationType = 0;
                dbus_message_iter_get_basic(&relation, &relationType);
                dbus_message_iter_next(&relation);
                if (relationType == static_cast<dbus_uint32_t>(type)) {
                    DBusMessageIter references;
                    dbus_message_iter_recurse(&relation, &references);
                    while (dbus_message_iter_get_arg_type(&references) == DBUS_TYPE_STRUCT)
                        targets.append(referencePath(&references));
                }
                dbus_message_iter_next(&relations);
            }
        }
        result.append(targets);
    }
    return result;
}

QList<AtspiAccessible*> AtspiBatchCalls::childrenAt(AtspiAccessible* element, int first, int end,
                                                    int timeoutMilliseconds) {
    QList<AtspiAccessible*> result;
    if (!element || !busOf(element))
        return result;
    std::vector<std::pair<AtspiAccessible*, MessagePtr>> calls;
    for (dbus_int32_t index = first; index < end; ++index) {
        MessagePtr call = newCall(element, accessibleInterface, "GetChildAtIndex");
        if (call)
            dbus_message_append_args(call.get(), DBUS_TYPE_INT32, &index, DBUS_TYPE_INVALID);
        calls.emplace_back(element, std::move(call));
    }
    for (const MessagePtr& reply : sendAll(calls, timeoutMilliseconds)) {
        if (!signatureIs(reply.get(), "(so)"))
            continue;
        DBusMessageIter iter;
        dbus_message_iter_init(reply.get(), &iter);
        const auto [name, path] = twoStrings(&iter);
        if (AtspiAccessible* child = _atspi_ref_accessible(name, path))
            result.append(child);
    }
    return result;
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
        calls.emplace_back(element,
                           reachable ? propertyCall(element, accessibleInterface, "Name") : MessagePtr());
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

namespace {

std::optional<QString> stringReply(DBusMessage* reply) {
    if (!signatureIs(reply, "s"))
        return std::nullopt;
    const char* text = nullptr;
    dbus_message_get_args(reply, nullptr, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID);
    return QString::fromUtf8(text);
}

std::optional<QHash<QString, QString>> attributesIn(DBusMessage* reply) {
    if (!signatureIs(reply, "a{ss}"))
        return std::nullopt;
    QHash<QString, QString> attributes;
    DBusMessageIter iter;
    DBusMessageIter array;
    dbus_message_iter_init(reply, &iter);
    dbus_message_iter_recurse(&iter, &array);
    while (dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_DICT_ENTRY) {
        const auto [key, value] = twoStrings(&array);
        attributes.insert(QString::fromUtf8(key), QString::fromUtf8(value));
        dbus_message_iter_next(&array);
    }
    return attributes;
}

} // namespace

std::vector<AtspiBatchCalls::Details> AtspiBatchCalls::details(const QList<AtspiAccessible*>& elements,
                                                               const QList<Wanted>& wanted,
                                                               int timeoutMilliseconds) {
    constexpr const char* actionInterface = "org.a11y.atspi.Action";
    constexpr const char* textInterface = "org.a11y.atspi.Text";
    constexpr int questions = 6;
    std::vector<std::pair<AtspiAccessible*, MessagePtr>> calls;
    for (qsizetype i = 0; i < elements.size(); ++i) {
        AtspiAccessible* element = elements[i];
        const Wanted& wants = wanted[i];
        MessagePtr asked[questions];
        if (busOf(element)) {
            asked[0] = newCall(element, componentInterface, "GetExtents");
            dbus_uint32_t coordinates = ATSPI_COORD_TYPE_SCREEN;
            if (asked[0])
                dbus_message_append_args(asked[0].get(), DBUS_TYPE_UINT32, &coordinates, DBUS_TYPE_INVALID);
            if (wants.children)
                asked[1] = newCall(element, accessibleInterface, "GetChildren");
            if (wants.actions)
                asked[2] = propertyCall(element, actionInterface, "NActions");
            if (wants.description)
                asked[3] = propertyCall(element, accessibleInterface, "Description");
            if (wants.textUpTo > 0)
                asked[4] = propertyCall(element, textInterface, "CharacterCount");
            if (wants.attributes)
                asked[5] = newCall(element, accessibleInterface, "GetAttributes");
        }
        for (MessagePtr& call : asked)
            calls.emplace_back(element, std::move(call));
    }
    std::vector<bool> late;
    const std::vector<MessagePtr> replies = sendAll(calls, timeoutMilliseconds, &late);
    std::vector<Details> result;
    // An answer that did not come in time is left unknown, to be asked again where wanted.
    // Questions that depend on a first answer, in a second round: the names of the actions, the text.
    std::vector<std::pair<AtspiAccessible*, MessagePtr>> followUps;
    struct FollowUp {
        qsizetype element;
        bool isText;
    };
    QList<FollowUp> followUpOwners;
    for (qsizetype i = 0; i < elements.size(); ++i) {
        const Wanted& wants = wanted[i];
        std::vector<DBusMessage*> answers;
        std::vector<bool> answered;
        for (int q = 0; q < questions; ++q) {
            answers.push_back(replies[questions * i + q].get());
            answered.push_back(!late[questions * i + q]);
        }
        Details answer;
        if (answered[0])
            answer.extents.emplace();
        if (signatureIs(answers[0], "(iiii)")) {
            DBusMessageIter iter;
            DBusMessageIter rect;
            dbus_message_iter_init(answers[0], &iter);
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
        if (const auto children = childrenIn(answers[1])) {
            answer.children.emplace();
            for (AtspiAccessible* child : *children)
                answer.children->emplace_back(child);
        }
        if (wants.actions && answered[2]) {
            const std::optional<int> count = intProperty(answers[2]);
            answer.actions.emplace();
            if (count) {
                answer.actions->emplace();
                for (dbus_int32_t action = 0; action < *count; ++action) {
                    MessagePtr call = newCall(elements[i], actionInterface, "GetName");
                    if (call)
                        dbus_message_append_args(call.get(), DBUS_TYPE_INT32, &action, DBUS_TYPE_INVALID);
                    followUps.emplace_back(elements[i], std::move(call));
                    followUpOwners.append({i, false});
                }
            }
        }
        if (wants.description)
            answer.description = stringProperty(answers[3]);
        if (wants.textUpTo > 0 && answered[4]) {
            answer.text.emplace();
            if (const std::optional<int> count = intProperty(answers[4]); count && *count > 0) {
                MessagePtr call = newCall(elements[i], textInterface, "GetText");
                dbus_int32_t start = 0;
                dbus_int32_t end = std::min(*count, wants.textUpTo);
                if (call)
                    dbus_message_append_args(call.get(), DBUS_TYPE_INT32, &start, DBUS_TYPE_INT32, &end,
                                             DBUS_TYPE_INVALID);
                followUps.emplace_back(elements[i], std::move(call));
                followUpOwners.append({i, true});
            }
        }
        if (wants.attributes && answered[5])
            answer.attributes = attributesIn(answers[5]);
        result.push_back(std::move(answer));
    }
    std::vector<bool> followUpsLate;
    const std::vector<MessagePtr> followUpReplies = sendAll(followUps, timeoutMilliseconds, &followUpsLate);
    for (qsizetype n = 0; n < followUpOwners.size(); ++n) {
        Details& owner = result[followUpOwners[n].element];
        const std::optional<QString> text = stringReply(followUpReplies[n].get());
        if (followUpOwners[n].isText)
            *owner.text = text;
        else if (owner.actions && text && !text->isEmpty())
            (*owner.actions)->append(*text);
    }
    // Part of a list of actions, or a text, that did not come in time is not known.
    for (qsizetype n = 0; n < followUpOwners.size(); ++n) {
        if (!followUpsLate[static_cast<std::size_t>(n)])
            continue;
        Details& owner = result[followUpOwners[n].element];
        if (followUpOwners[n].isText)
            owner.text.reset();
        else
            owner.actions.reset();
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

} // namespace

AtspiBatchCalls::PendingCache AtspiBatchCalls::askApplicationCache(AtspiAccessible* element,
                                                                   int timeoutMilliseconds) {
    if (!element || !busOf(element))
        return nullptr;
    std::vector<std::pair<AtspiAccessible*, MessagePtr>> calls;
    calls.emplace_back(element, MessagePtr(dbus_message_new_method_call(element->parent.app->bus_name,
                                                                        "/org/a11y/atspi/cache",
                                                                        "org.a11y.atspi.Cache", "GetItems")));
    std::vector<PendingPtr> pending = sendEach(calls, timeoutMilliseconds);
    if (!pending.front())
        return nullptr;
    return shared(std::move(pending.front()));
}

std::optional<AtspiBatchCalls::ApplicationCache>
AtspiBatchCalls::applicationCache(const PendingCache& pending) {
    if (!pending)
        return std::nullopt;
    const MessagePtr answer = awaitReply(pending.get());
    DBusMessage* reply = answer.get();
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
