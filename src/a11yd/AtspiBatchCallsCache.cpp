// The application's cache interface: every element it holds, with its role, states, name and place
// among its siblings, in one call.
#include "AtspiBatchCalls.h"

#include "AtspiBusCalls.h"

#include <algorithm>

using namespace AtspiBus;

// Only the question is sent here, and applicationCache waits for the answer, so the caller can do
// other work in between. A null result means the element has no usable connection or the call
// could not be sent.
AtspiBatchCalls::PendingCache AtspiBatchCalls::askApplicationCache(AtspiAccessible* element,
                                                                   int timeoutMilliseconds) {
    // busOf also vouches for the application and its bus name, which the message below reads
    // unchecked.
    if (!busOf(element))
        return nullptr;
    std::vector<Call> calls;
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
    // The reads below do not check types themselves, so a reply of another shape, or none, has to
    // end here.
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
        // The fields must be read in the order of the signature, since each read moves the
        // iterator on. The application's reference is read only to step over it.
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
        // A list of siblings counts only when it is complete: a parent that reports 3 children
        // with 2 of them in the reply gets no entry, and neither does a parent missing from the
        // reply.
        if (parent == cache.elements.cend() || parent->childCount != it->size())
            continue;
        std::sort(it->begin(), it->end());
        QStringList ordered;
        for (qsizetype i = 0; i < it->size(); ++i) {
            // After sorting, the indexes must run 0, 1, 2 without gap or repeat. With 0, 0, 2 the
            // loop stops at the second entry, one path is collected out of three, and the parent
            // is left out.
            if ((*it)[i].first != i)
                break;
            ordered.append((*it)[i].second);
        }
        if (ordered.size() == it->size())
            cache.children.insert(it.key(), ordered);
    }
    // A parent without children holds them all.
    for (auto it = cache.elements.cbegin(); it != cache.elements.cend(); ++it) {
        // The loop above never enters such a parent, as its lists hold at least one child. An
        // empty list thus means no children, and a missing key means the children are not known.
        if (it->childCount == 0)
            cache.children.insert(it.key(), {});
    }
    return cache;
}
