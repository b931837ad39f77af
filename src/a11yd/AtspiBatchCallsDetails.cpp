// What the walk reads of elements, asked of all of them at once: role, states, name, extents,
// children, actions, description, text and text attributes.
#include "AtspiBatchCalls.h"

#include "AtspiBusCalls.h"

#include <climits>

using namespace AtspiBus;

// Works in two rounds: the first asks whatever is wanted of every element, the second what depends
// on those answers. The result has one entry per element in the same order, and wanted must have
// an entry for each element too. In extents, actions and text the outer optional tells whether the
// answer is known, the inner one whether the element has such a thing.
std::vector<AtspiBatchCalls::Details> AtspiBatchCalls::details(const QList<AtspiAccessible*>& elements,
                                                               const QList<Wanted>& wanted,
                                                               int timeoutMilliseconds) {
    // Each element takes this many slots whether asked or not, so the answer to question q of
    // element i is at 9 * i + q. The name (8) of element 2 is at 26.
    constexpr int questions = 9;
    std::vector<Call> calls;
    for (qsizetype i = 0; i < elements.size(); ++i) {
        AtspiAccessible* element = elements[i];
        const Wanted& wants = wanted[i];
        MessagePtr asked[questions];
        // newCall reads the application and path without checking them. An element that fails here
        // keeps nine null messages, which are not sent but still hold its places.
        if (busOf(element)) {
            if (wants.extents)
                asked[0] = newCall(element, componentInterface, "GetExtents");
            dbus_uint32_t coordinates = ATSPI_COORD_TYPE_SCREEN;
            if (asked[0])
                dbus_message_append_args(asked[0].get(), DBUS_TYPE_UINT32, &coordinates, DBUS_TYPE_INVALID);
            if (wants.role)
                asked[6] = newCall(element, accessibleInterface, "GetRole");
            if (wants.states)
                asked[7] = newCall(element, accessibleInterface, "GetState");
            if (wants.name)
                asked[8] = propertyCall(element, accessibleInterface, "Name");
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
        // The calls go out in the order of the slots, not of the conditions above: extents first,
        // the name last.
        for (MessagePtr& call : asked)
            calls.emplace_back(element, std::move(call));
    }
    std::vector<bool> late;
    const std::vector<MessagePtr> replies = sendAll(calls, timeoutMilliseconds, &late);
    std::vector<Details> result;
    // An answer that did not come in time is left unknown, to be asked again where wanted.
    // Questions that depend on a first answer, in a second round: the names of the actions, the text.
    std::vector<Call> followUps;
    // The entry at n tells which element the follow-up call at n belongs to, and whether it asks
    // for the text or for an action's name. Both lists must grow together.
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
            // Only a time-out counts as unanswered. An error, or a call that was not sent, is an
            // answer too: the element does not offer this.
            answered.push_back(!late[questions * i + q]);
        }
        Details answer;
        // Known to have no extents, unless the reply below holds some.
        if (wants.extents && answered[0])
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
            const QRect bounds(values[0], values[1], values[2], values[3]);
            // Not known yet: left unanswered, for the walk to ask again.
            if (boundsNotKnownYet(bounds))
                answer.extents.reset();
            else
                answer.extents = frameOf(bounds);
        }
        // Not asked, failed and late all leave the children unknown here, unlike the extents,
        // where an error counts as an answer.
        answer.children = childrenIn(answers[1]);
        if (wants.actions && answered[2]) {
            const std::optional<int> count = intProperty(answers[2]);
            // A count that could not be read leaves the inner list unset, for an element without
            // actions, while a count of 0 gives an empty list.
            answer.actions.emplace();
            if (count) {
                answer.actions->emplace();
                for (dbus_int32_t action = 0; action < *count; ++action) {
                    MessagePtr call = newCall(elements[i], actionInterface, "GetName");
                    if (call)
                        dbus_message_append_args(call.get(), DBUS_TYPE_INT32, &action, DBUS_TYPE_INVALID);
                    // Appended even when the message is null, to keep the calls in step with their
                    // owners.
                    followUps.emplace_back(elements[i], std::move(call));
                    followUpOwners.append({i, false});
                }
            }
        }
        if (wants.description)
            answer.description = stringProperty(answers[3]);
        if (wants.textUpTo > 0 && answered[4]) {
            answer.text.emplace();
            // Without characters there is nothing more to ask, and the text stays known as none.
            // Otherwise the request is cut to the wanted length: of 5000 characters with textUpTo
            // 200, those from 0 to 200 are asked for.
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
        // A null answer fails the signature check, so a role not asked for or not received leaves
        // the name as it was.
        if (signatureIs(answers[6], "u")) {
            dbus_uint32_t number = 0;
            dbus_message_get_args(answers[6], nullptr, DBUS_TYPE_UINT32, &number, DBUS_TYPE_INVALID);
            answer.roleName = roleNameOf(number);
        }
        if (signatureIs(answers[7], "au")) {
            DBusMessageIter iter;
            DBusMessageIter array;
            dbus_message_iter_init(answers[7], &iter);
            dbus_message_iter_recurse(&iter, &array);
            answer.states = stateNames(stateBits(&array));
        }
        if (wants.name)
            answer.name = stringProperty(answers[8]);
        result.push_back(std::move(answer));
    }
    std::vector<bool> followUpsLate;
    // The second round gets the full time-out again, so the whole method can take about twice the
    // time given, unless an answer deadline cuts it short.
    const std::vector<MessagePtr> followUpReplies = sendAll(followUps, timeoutMilliseconds, &followUpsLate);
    for (qsizetype n = 0; n < followUpOwners.size(); ++n) {
        // The reference holds because result no longer grows.
        Details& owner = result[followUpOwners[n].element];
        const std::optional<QString> text = stringReply(followUpReplies[n].get());
        // A failed reply leaves the text known as none. Action names that are empty or failed are
        // left out, so a name's position in the list need not be the action's index.
        if (followUpOwners[n].isText)
            *owner.text = text;
        else if (owner.actions && text && !text->isEmpty())
            (*owner.actions)->append(*text);
    }
    // Part of a list of actions, or a text, that did not come in time is not known.
    for (qsizetype n = 0; n < followUpOwners.size(); ++n) {
        // One late name discards the whole list, since a shortened list would look like a complete
        // one. Several late names of one element just reset it again.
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

// Nothing for extents that cannot be real: a coordinate at the lowest int or a negative size. A
// size of zero passes, so 10, 20, 0, 0 gives an empty rectangle at that place.
std::optional<QRectF> AtspiBatchCalls::frameOf(const QRect& bounds) {
    // Hidden elements report absurd extents.
    if (bounds.x() == INT_MIN || bounds.y() == INT_MIN || bounds.width() < 0 || bounds.height() < 0)
        return std::nullopt;
    return QRectF(bounds.x(), bounds.y(), bounds.width(), bounds.height());
}
