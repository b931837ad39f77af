// Relation sets, asked of many elements at once: which element a popover opens from.
#include "AtspiBatchCalls.h"

#include "AtspiBusCalls.h"

using namespace AtspiBus;

// Asks and waits in one go, for callers with nothing to do between the two halves.
QList<QStringList> AtspiBatchCalls::relationTargets(const QList<AtspiAccessible*>& elements,
                                                    AtspiRelationType type, int timeoutMilliseconds) {
    return relationTargets(askRelationSets(elements, timeoutMilliseconds), type);
}

// The result has one entry per element, null where the call was not sent, so that replies can be
// matched to elements by position. The elements are needed only for sending.
std::vector<AtspiBatchCalls::PendingCall>
AtspiBatchCalls::askRelationSets(const QList<AtspiAccessible*>& elements, int timeoutMilliseconds) {
    std::vector<Call> calls;
    for (AtspiAccessible* element : elements)
        calls.emplace_back(element, busOf(element) ? newCall(element, accessibleInterface, "GetRelationSet")
                                                   : MessagePtr());
    std::vector<PendingCall> result;
    for (PendingPtr& call : sendEach(calls, timeoutMilliseconds))
        result.push_back(shared(std::move(call)));
    return result;
}

// Waits for each call in turn and takes its reply out of it, so a set of pending calls can be read
// only once.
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
                // Other types are passed over by the outer iterator. Several relations of the
                // wanted type in one set all add their targets.
                if (relationType == static_cast<dbus_uint32_t>(type)) {
                    DBusMessageIter references;
                    dbus_message_iter_recurse(&relation, &references);
                    // referencePath moves to the next reference itself, so the loop needs no step
                    // of its own. Only the path is kept, not the bus name.
                    while (dbus_message_iter_get_arg_type(&references) == DBUS_TYPE_STRUCT)
                        targets.append(referencePath(&references));
                }
                dbus_message_iter_next(&relations);
            }
        }
        // Appended also when there was no reply or no such relation, which keeps the list at n
        // with the element at n.
        result.append(targets);
    }
    return result;
}
