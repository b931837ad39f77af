/*
 * Builds accessibility calls as raw D-Bus messages, sends them and decodes the replies into
 * element references, names, state sets and object paths. The methods that ask several questions
 * first queue one entry per question, then read the replies by position, so a question that cannot
 * be asked still needs its entry. A reply is decoded only after its type signature has been
 * checked, and a missing or odd one becomes an empty result. The methods share no state of their
 * own, so they can be called in any order.
 */
#include "AtspiBatchCalls.h"

#include "AtspiBusCalls.h"

using namespace AtspiBus;

std::optional<AtspiAccessibleList> AtspiBatchCalls::children(AtspiAccessible* element,
                                                             int timeoutMilliseconds) {
    // Nothing, unlike an empty list, tells the caller that the question was not answered;
    // AtspiAccessibilityReader::children then falls back to asking index by index.
    if (!busOf(element))
        return std::nullopt;
    std::vector<Call> calls;
    calls.emplace_back(element, newCall(element, accessibleInterface, "GetChildren"));
    // One call was queued, so front() is its reply. The temporary vector owns the message and
    // lives until the end of this statement, long enough for childrenIn to read it.
    return childrenIn(sendAll(calls, timeoutMilliseconds).front().get());
}

QList<std::optional<qint64>> AtspiBatchCalls::processIdentifiers(const QList<AtspiAccessible*>& elements,
                                                                 int timeoutMilliseconds) {
    DBusConnection* bus = atspi_get_a11y_bus();
    // Sending and waiting are separate loops: waiting inside the first would turn the batch into
    // one round trip per element.
    std::vector<PendingPtr> pending;
    for (AtspiAccessible* element : elements) {
        DBusPendingCall* call = nullptr;
        if (bus && busOf(element)) {
            const MessagePtr message(
                dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                             "org.freedesktop.DBus", "GetConnectionUnixProcessID"));
            // libdbus takes the address of a char pointer for a string argument, hence the local
            // variable. The application's bus name is what the bus daemon maps to a process.
            const char* name = element->parent.app->bus_name;
            if (!message ||
                !dbus_message_append_args(message.get(), DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID) ||
                !dbus_connection_send_with_reply(bus, message.get(), &call,
                                                 timeoutWithin(timeoutMilliseconds)))
                call = nullptr;
        }
        // Pushed even when nothing was sent, so that entry i still belongs to elements[i] in the
        // loop below.
        pending.push_back(PendingPtr(call));
    }
    QList<std::optional<qint64>> result;
    for (const PendingPtr& call : pending) {
        const MessagePtr reply = awaitReply(call.get());
        dbus_uint32_t process = 0;
        // A reply with another signature, such as an error carrying a string, gives nothing rather
        // than process 0.
        if (signatureIs(reply.get(), "u") &&
            dbus_message_get_args(reply.get(), nullptr, DBUS_TYPE_UINT32, &process, DBUS_TYPE_INVALID))
            result.append(static_cast<qint64>(process));
        else
            result.append(std::nullopt);
    }
    return result;
}

std::vector<std::optional<AtspiAccessibleList>>
AtspiBatchCalls::childrenOfEach(const QList<AtspiAccessible*>& elements, int timeoutMilliseconds) {
    std::vector<Call> calls;
    // An element without a bus gets an empty message instead of being skipped. With three elements
    // and the second unreachable, the third's children must still be at index 2 of the result.
    for (AtspiAccessible* element : elements)
        calls.emplace_back(element, busOf(element) ? newCall(element, accessibleInterface, "GetChildren")
                                                   : MessagePtr());
    std::vector<std::optional<AtspiAccessibleList>> result;
    for (const MessagePtr& reply : sendAll(calls, timeoutMilliseconds))
        result.push_back(childrenIn(reply.get()));
    return result;
}

// The range is half open: first 128 and end 200 send 72 calls, and first equal to end sends none.
// Because unreadable children are dropped, a position in the result is not the child's index; a
// caller must not add first to it to get one.
AtspiAccessibleList AtspiBatchCalls::childrenAt(AtspiAccessible* element, int first, int end,
                                                int timeoutMilliseconds) {
    AtspiAccessibleList result;
    if (!busOf(element))
        return result;
    std::vector<Call> calls;
    for (dbus_int32_t index = first; index < end; ++index) {
        MessagePtr call = newCall(element, accessibleInterface, "GetChildAtIndex");
        // Appending copies the integer into the message, so the loop variable can change
        // afterwards.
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
        if (GObjectPtr<AtspiAccessible> child = referenceAccessible(name, path))
            result.push_back(std::move(child));
    }
    return result;
}

QList<AtspiBatchCalls::RoleAndStates> AtspiBatchCalls::rolesAndStates(const QList<AtspiAccessible*>& elements,
                                                                      int timeoutMilliseconds) {
    // Three calls per element in a fixed order: role at 3 * i, states at 3 * i + 1, name at 3 * i
    // + 2. For the element at index 2 these are replies 6, 7 and 8. Adding a question means
    // changing the stride and the offsets below as well.
    std::vector<Call> calls;
    for (AtspiAccessible* element : elements) {
        const bool reachable = busOf(element) != nullptr;
        calls.emplace_back(element,
                           reachable ? newCall(element, accessibleInterface, "GetRole") : MessagePtr());
        calls.emplace_back(element,
                           reachable ? newCall(element, accessibleInterface, "GetState") : MessagePtr());
        calls.emplace_back(element,
                           reachable ? propertyCall(element, accessibleInterface, "Name") : MessagePtr());
    }
    std::vector<bool> late;
    const std::vector<MessagePtr> replies = sendAll(calls, timeoutMilliseconds, &late);
    QList<RoleAndStates> result;
    for (qsizetype i = 0; i < elements.size(); ++i) {
        RoleAndStates answer;
        // Only the states' call decides this flag; a late role or name just leaves its own field
        // empty.
        answer.unanswered = late[static_cast<std::size_t>(3 * i + 1)];
        if (DBusMessage* role = replies[3 * i].get(); signatureIs(role, "u")) {
            dbus_uint32_t number = 0;
            dbus_message_get_args(role, nullptr, DBUS_TYPE_UINT32, &number, DBUS_TYPE_INVALID);
            answer.roleName = roleNameOf(number);
        }
        // The states arrive as an array of 32-bit words, which stateBits joins into one number. An
        // element that answers with no state set gets an empty set, while one without a usable
        // answer keeps no set at all.
        if (DBusMessage* states = replies[3 * i + 1].get(); signatureIs(states, "au")) {
            DBusMessageIter iter;
            DBusMessageIter array;
            dbus_message_iter_init(states, &iter);
            dbus_message_iter_recurse(&iter, &array);
            answer.states = stateNames(stateBits(&array));
        }
        answer.name = stringProperty(replies[3 * i + 2].get());
        result.append(std::move(answer));
    }
    return result;
}

// The sibling only supplies the bus name, so the path must belong to the same application. No call
// is sent from here to check that the path exists.
GObjectPtr<AtspiAccessible> AtspiBatchCalls::elementAt(AtspiAccessible* sibling, const QString& path) {
    if (!busOf(sibling))
        return nullptr;
    return referenceAccessible(sibling->parent.app->bus_name, path.toUtf8().constData());
}

QSet<QString> AtspiBatchCalls::stateNames(quint64 bits) {
    // The class reference is taken once and never released, which keeps the enum's values and
    // their nicks valid for later calls.
    static const auto* type = static_cast<GEnumClass*>(g_type_class_ref(ATSPI_TYPE_STATE_TYPE));
    QSet<QString> names;
    for (int state = 0; state < 64; ++state) {
        // The 1 must be 64 bits wide, since shifting a plain int by 32 or more is undefined.
        if (!(bits & (quint64(1) << state)))
            continue;
        // Bits that the installed libatspi has no name for are left out.
        if (const GEnumValue* value = g_enum_get_value(const_cast<GEnumClass*>(type), state))
            names.insert(QString::fromUtf8(value->value_nick));
    }
    return names;
}

AtspiBatchCalls::Showing AtspiBatchCalls::showingDescendants(AtspiAccessible* element,
                                                             int timeoutMilliseconds) {
    Showing showing;
    if (!busOf(element))
        return showing;
    MessagePtr call = newCall(element, "org.a11y.atspi.Collection", "GetMatches");
    if (!call)
        return showing;
    // The match rule: every state in the set (showing), whatever the attributes, roles and
    // interfaces; the tree's own order, all matches, the whole subtree.
    constexpr dbus_int32_t matchAll = 1;
    // Used with the empty sets below: asking that none of nothing be present rules no element out.
    constexpr dbus_int32_t matchNone = 3;
    constexpr dbus_uint32_t canonicalOrder = 1;
    // The state set travels as two 32-bit words, low word first. ATSPI_STATE_SHOWING is 25, so the
    // low word is 0x02000000 and the high word 0.
    const quint64 stateBitsWanted = quint64(1) << ATSPI_STATE_SHOWING;
    const dbus_int32_t states[2] = {static_cast<dbus_int32_t>(stateBitsWanted & 0xffffffffu),
                                    static_cast<dbus_int32_t>(stateBitsWanted >> 32)};
    const dbus_int32_t roles[4] = {0, 0, 0, 0};
    const dbus_int32_t count = 0;
    const dbus_bool_t traverse = TRUE;
    const dbus_bool_t invert = FALSE;
    DBusMessageIter iter;
    DBusMessageIter rule;
    DBusMessageIter array;
    // The arguments are positional: the rule structure, then sort order, count and traverse.
    // Inside the rule, each set is followed by its match type, and invert comes last. Each inner
    // container must be closed before its parent is appended to again, which also lets one
    // iterator serve all the arrays.
    dbus_message_iter_init_append(call.get(), &iter);
    dbus_message_iter_open_container(&iter, DBUS_TYPE_STRUCT, nullptr, &rule);
    dbus_message_iter_open_container(&rule, DBUS_TYPE_ARRAY, "i", &array);
    for (const dbus_int32_t word : states)
        dbus_message_iter_append_basic(&array, DBUS_TYPE_INT32, &word);
    dbus_message_iter_close_container(&rule, &array);
    dbus_message_iter_append_basic(&rule, DBUS_TYPE_INT32, &matchAll);
    dbus_message_iter_open_container(&rule, DBUS_TYPE_ARRAY, "{ss}", &array);
    dbus_message_iter_close_container(&rule, &array);
    dbus_message_iter_append_basic(&rule, DBUS_TYPE_INT32, &matchNone);
    dbus_message_iter_open_container(&rule, DBUS_TYPE_ARRAY, "i", &array);
    for (const dbus_int32_t word : roles)
        dbus_message_iter_append_basic(&array, DBUS_TYPE_INT32, &word);
    dbus_message_iter_close_container(&rule, &array);
    dbus_message_iter_append_basic(&rule, DBUS_TYPE_INT32, &matchNone);
    dbus_message_iter_open_container(&rule, DBUS_TYPE_ARRAY, "s", &array);
    dbus_message_iter_close_container(&rule, &array);
    dbus_message_iter_append_basic(&rule, DBUS_TYPE_INT32, &matchNone);
    dbus_message_iter_append_basic(&rule, DBUS_TYPE_BOOLEAN, &invert);
    dbus_message_iter_close_container(&iter, &rule);
    dbus_message_iter_append_basic(&iter, DBUS_TYPE_UINT32, &canonicalOrder);
    dbus_message_iter_append_basic(&iter, DBUS_TYPE_INT32, &count);
    dbus_message_iter_append_basic(&iter, DBUS_TYPE_BOOLEAN, &traverse);

    std::vector<Call> calls;
    calls.emplace_back(element, std::move(call));
    // Sent without sendAll because the reply's type is needed below to tell a refusal from a
    // time-out.
    const std::vector<PendingPtr> pending = sendEach(calls, timeoutMilliseconds);
    if (!pending.front())
        return showing;
    dbus_pending_call_block(pending.front().get());
    // Stealing hands over ownership of the reply, and it is there to take only once the block
    // above has returned.
    const MessagePtr reply(dbus_pending_call_steal_reply(pending.front().get()));
    if (!reply)
        return showing;
    // libdbus reports a time-out as an error message too, with the name NoReply. That case leaves
    // unsupported false, so a slow application is not taken for one without the interface.
    if (dbus_message_get_type(reply.get()) == DBUS_MESSAGE_TYPE_ERROR) {
        // Any refusal but a time-out: toolkits name a missing interface in different ways.
        showing.unsupported = !dbus_message_is_error(reply.get(), DBUS_ERROR_NO_REPLY);
        return showing;
    }
    if (!signatureIs(reply.get(), "a(so)"))
        return showing;
    // Set before reading, so an answer with no matches is an empty list and differs from no
    // answer.
    showing.paths.emplace();
    DBusMessageIter replyIter;
    DBusMessageIter references;
    dbus_message_iter_init(reply.get(), &replyIter);
    dbus_message_iter_recurse(&replyIter, &references);
    // referencePath has to move the iterator past the structure it reads, as nothing else in the
    // loop does; the loop ends when no structure is left.
    while (dbus_message_iter_get_arg_type(&references) == DBUS_TYPE_STRUCT)
        showing.paths->append(referencePath(&references));
    return showing;
}
