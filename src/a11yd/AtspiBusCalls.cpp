/*
 * Builds D-Bus messages to the applications behind accessible elements, sends them in batches and
 * decodes what comes back. A caller checks an element with busOf, builds its messages with newCall
 * or propertyCall, and passes them to sendAll, or to sendEach and later awaitReply; positions in
 * the lists tie each reply to its call. The readers check a reply's signature before they touch
 * its contents. Two variables are shared by all callers without a lock: the answer deadline,
 * applied as calls are sent, and the element lookup. Until resolveReferenceLookup has accepted a
 * lookup, childrenIn finds no elements, even in a valid reply.
 */
#include "AtspiBusCalls.h"

#include <QByteArray>

#include <algorithm>

#include <dlfcn.h>

namespace AtspiBus {

namespace {

// libatspi keeps the table of known elements and looks an element up in it by bus name and path with
// a function it exports, though not in its headers: found at run time, as a build may lack it.
using ReferenceLookup = AtspiAccessible* (*)(const char* application, const char* path);
// Set only by resolveReferenceLookup, once the function has passed its check.
ReferenceLookup referenceLookup = nullptr;

// A call waits behind those sent before it in the same batch: each is given time for those too, up
// to a bound that keeps a batch to an application that stopped answering short.
constexpr int allowancePerQueuedCallMilliseconds = 1;
constexpr int batchTimeoutBoundMilliseconds = 500;
// A call made when the answer is due gets at least this long.
constexpr int shortestTimeoutMilliseconds = 25;

// On the steady clock, so that a change of the system time does not move it.
std::optional<std::chrono::steady_clock::time_point> answerDeadline;

// Whether a property's reply holds a value of the type, then read into value.
bool propertyValue(DBusMessage* reply, int type, void* value) {
    // The answer to a property read is a variant, whose inner type has to be checked separately.
    // On false, value is left untouched.
    if (!signatureIs(reply, "v"))
        return false;
    DBusMessageIter iter;
    DBusMessageIter variant;
    dbus_message_iter_init(reply, &iter);
    dbus_message_iter_recurse(&iter, &variant);
    if (dbus_message_iter_get_arg_type(&variant) != type)
        return false;
    // For a string this stores a pointer into the reply, valid only as long as the message lives.
    dbus_message_iter_get_basic(&variant, value);
    return true;
}

} // namespace

// Calls already sent keep the time-out they were given. Passing nothing lifts the deadline.
void setAnswerDeadline(std::optional<std::chrono::steady_clock::time_point> deadline) {
    answerDeadline = deadline;
}

int timeoutWithin(int timeoutMilliseconds) {
    if (!answerDeadline)
        return timeoutMilliseconds;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*answerDeadline -
                                                                            std::chrono::steady_clock::now());
    // With a time-out of 100, a deadline 300 ms away gives 100, one 40 ms away gives 40, and one
    // already past gives 25. The time-out passed in must not be below 25, as std::clamp needs its
    // bounds in order.
    return std::clamp(static_cast<int>(left.count()), shortestTimeoutMilliseconds, timeoutMilliseconds);
}

DBusConnection* busOf(AtspiAccessible* element) {
    if (!element)
        return nullptr;
    const AtspiObject& object = element->parent;
    if (!object.app || !object.app->bus || !object.app->bus_name || !object.path)
        return nullptr;
    return object.app->bus;
}

// The element must have passed busOf, as its application and path are read unchecked. The result
// is null when libdbus cannot allocate the message.
MessagePtr newCall(AtspiAccessible* element, const char* interface, const char* method) {
    return MessagePtr(
        dbus_message_new_method_call(element->parent.app->bus_name, element->parent.path, interface, method));
}

MessagePtr propertyCall(AtspiAccessible* element, const char* interface, const char* property) {
    MessagePtr call = newCall(element, "org.freedesktop.DBus.Properties", "Get");
    // The message itself is addressed to the Properties interface, so the interface that owns the
    // property travels as the first argument.
    if (call)
        dbus_message_append_args(call.get(), DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &property,
                                 DBUS_TYPE_INVALID);
    return call;
}

// The result has one entry per call in the same order, whether sent or not.
std::vector<PendingPtr> sendEach(const std::vector<Call>& calls, int timeoutMilliseconds) {
    std::vector<PendingPtr> pending;
    pending.reserve(calls.size());
    int queued = 0;
    for (const auto& [element, message] : calls) {
        DBusPendingCall* call = nullptr;
        // With a time-out of 100, the first call gets 100, the 51st 150, and those from the 401st
        // on 500. A time-out already above the bound, such as 800, is kept as it is. The answer
        // deadline then shortens any of these.
        const int timeout = timeoutWithin(std::max(
            timeoutMilliseconds, std::min(timeoutMilliseconds + queued * allowancePerQueuedCallMilliseconds,
                                          batchTimeoutBoundMilliseconds)));
        // A null message is tested first, so an element without a connection never reaches the
        // send. On a closed connection libdbus reports success but gives no pending call, which
        // also ends as a null entry.
        if (!message || !dbus_connection_send_with_reply(busOf(element), message.get(), &call, timeout))
            call = nullptr;
        else
            ++queued;
        pending.push_back(PendingPtr(call));
    }
    return pending;
}

SharedPendingCall shared(PendingPtr call) {
    return SharedPendingCall(call.release(), [](DBusPendingCall* owned) {
        // Unlike a unique_ptr, a shared_ptr made from a null pointer with its own deleter still
        // runs that deleter.
        if (owned)
            dbus_pending_call_unref(owned);
    });
}

MessagePtr awaitReply(DBusPendingCall* call, bool* timedOut) {
    MessagePtr reply;
    if (call) {
        // Returns at the latest when the call's time-out expires, for which libdbus itself makes
        // up a "no reply" error. That error is how a late answer is told from a refusal below.
        dbus_pending_call_block(call);
        reply.reset(dbus_pending_call_steal_reply(call));
        if (reply && dbus_message_get_type(reply.get()) != DBUS_MESSAGE_TYPE_METHOD_RETURN) {
            // Not written when a proper reply arrives, so the caller has to start it at false, as
            // sendAll does.
            if (timedOut)
                *timedOut = dbus_message_is_error(reply.get(), DBUS_ERROR_NO_REPLY);
            reply.reset();
        }
    } else if (timedOut) {
        *timedOut = false;
    }
    return reply;
}

std::vector<MessagePtr> sendAll(const std::vector<Call>& calls, int timeoutMilliseconds,
                                std::vector<bool>* timedOut) {
    const std::vector<PendingPtr> pending = sendEach(calls, timeoutMilliseconds);
    std::vector<MessagePtr> replies;
    replies.reserve(calls.size());
    if (timedOut)
        timedOut->assign(calls.size(), false);
    // All calls are under way by now, so waiting for them in turn takes about as long as the
    // slowest, not the sum of them.
    for (std::size_t i = 0; i < pending.size(); ++i) {
        bool late = false;
        replies.push_back(awaitReply(pending[i].get(), &late));
        if (timedOut)
            (*timedOut)[i] = late;
    }
    return replies;
}

// Accepts a null reply, which lets the readers take the result of awaitReply unchecked.
bool signatureIs(DBusMessage* reply, const char* signature) {
    return reply && dbus_message_has_signature(reply, signature);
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

std::optional<QString> stringReply(DBusMessage* reply) {
    if (!signatureIs(reply, "s"))
        return std::nullopt;
    const char* text = nullptr;
    dbus_message_get_args(reply, nullptr, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID);
    return QString::fromUtf8(text);
}

// An empty dictionary gives an empty hash, a failed reply nothing. Of a key given twice, the last
// value stays.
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

// The pointers belong to the message and must be copied before it is released. The iterator has to
// stand on a container that begins with two strings.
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

QString referencePath(DBusMessageIter* iter) {
    const char* path = twoStrings(iter).second;
    dbus_message_iter_next(iter);
    return QString::fromUtf8(path);
}

// An empty list means no children, nothing means the reply was not usable. As references can be
// skipped, a position in the list need not be the child's index.
std::optional<AtspiAccessibleList> childrenIn(DBusMessage* reply) {
    if (!signatureIs(reply, "a(so)"))
        return std::nullopt;
    AtspiAccessibleList result;
    DBusMessageIter iter;
    DBusMessageIter array;
    dbus_message_iter_init(reply, &iter);
    dbus_message_iter_recurse(&iter, &array);
    while (dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_STRUCT) {
        const auto [name, path] = twoStrings(&array);
        // A null reference (an element gone meanwhile) is skipped, as one child at a time would.
        if (GObjectPtr<AtspiAccessible> child = referenceAccessible(name, path))
            result.push_back(std::move(child));
        dbus_message_iter_next(&array);
    }
    return result;
}

// The first word holds the low 32 bits: the words 1 and 2 set bits 0 and 33. A missing word leaves
// its bits at zero.
quint64 stateBits(DBusMessageIter* array) {
    quint64 bits = 0;
    for (int word = 0; word < 2 && dbus_message_iter_get_arg_type(array) == DBUS_TYPE_UINT32; ++word) {
        dbus_uint32_t value = 0;
        dbus_message_iter_get_basic(array, &value);
        // Widened before the shift, since shifting a 32-bit value by 32 is undefined.
        bits |= static_cast<quint64>(value) << (32 * word);
        dbus_message_iter_next(array);
    }
    return bits;
}

QString roleNameOf(dbus_uint32_t number) {
    return takeString(atspi_role_get_name(static_cast<AtspiRole>(number)));
}

GObjectPtr<AtspiAccessible> referenceAccessible(const char* application, const char* path) {
    if (!referenceLookup)
        return nullptr;
    return GObjectPtr<AtspiAccessible>(referenceLookup(application, path));
}

bool resolveReferenceLookup(void* symbol) {
    // Cleared first, so that a failed attempt does not leave an earlier lookup in use.
    referenceLookup = nullptr;
    if (!symbol)
        return false;
    const auto lookup = reinterpret_cast<ReferenceLookup>(symbol);
    // It must hand out libatspi's own objects: asked for the desktop, the desktop libatspi gives.
    const GObjectPtr<AtspiAccessible> desktop(atspi_get_desktop(0));
    if (!desktop || !desktop->parent.app || !desktop->parent.app->bus_name || !desktop->parent.path)
        return false;
    const GObjectPtr<AtspiAccessible> found(lookup(desktop->parent.app->bus_name, desktop->parent.path));
    // The same object is required, not just an equal one, since elements are compared and shared
    // by pointer in libatspi's table.
    if (found.get() != desktop.get())
        return false;
    referenceLookup = lookup;
    return true;
}

void* referenceLookupSymbol() {
    // The plain reader on demand, to try it where libatspi has the function.
    if (qEnvironmentVariableIsSet("GLIMMERBAY_A11Y_WITHOUT_ELEMENT_LOOKUP"))
        return nullptr;
    // Searches the libraries already loaded into the process and gives null when none exports the
    // name.
    return ::dlsym(RTLD_DEFAULT, "_atspi_ref_accessible");
}

} // namespace AtspiBus
