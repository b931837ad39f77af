#pragma once

#include "GLibHandles.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <atspi/atspi.h>
#include <dbus/dbus.h>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// The plumbing under the batched AT-SPI calls: messages to an element's application on the
// accessibility bus, sent all at once and awaited in order, and the readers of their replies.
namespace AtspiBus {

inline constexpr const char* accessibleInterface = "org.a11y.atspi.Accessible";
inline constexpr const char* componentInterface = "org.a11y.atspi.Component";
inline constexpr const char* actionInterface = "org.a11y.atspi.Action";
inline constexpr const char* textInterface = "org.a11y.atspi.Text";

struct MessageDeleter {
    void operator()(DBusMessage* message) const { dbus_message_unref(message); }
};
using MessagePtr = std::unique_ptr<DBusMessage, MessageDeleter>;

struct PendingDeleter {
    void operator()(DBusPendingCall* pending) const { dbus_pending_call_unref(pending); }
};
using PendingPtr = std::unique_ptr<DBusPendingCall, PendingDeleter>;
// A call sent and not yet awaited, shared with whoever reads it later.
using SharedPendingCall = std::shared_ptr<DBusPendingCall>;

// One call to an element's application; a null message stands for a call not made.
using Call = std::pair<AtspiAccessible*, MessagePtr>;

// The element's connection, or nothing when libatspi knows no application or path for it.
DBusConnection* busOf(AtspiAccessible* element);
MessagePtr newCall(AtspiAccessible* element, const char* interface, const char* method);
MessagePtr propertyCall(AtspiAccessible* element, const char* interface, const char* property);

// Calls sent from now on wait for their answers no later than this (when set).
void setAnswerDeadline(std::optional<std::chrono::steady_clock::time_point> deadline);
// A call's time-out, shortened to end at the answer deadline.
int timeoutWithin(int timeoutMilliseconds);

// Sends every call without waiting for any answer; a null entry stands for a call not sent.
std::vector<PendingPtr> sendEach(const std::vector<Call>& calls, int timeoutMilliseconds);
SharedPendingCall shared(PendingPtr call);
// A null reply stands for an error or no answer; timedOut tells the latter.
MessagePtr awaitReply(DBusPendingCall* call, bool* timedOut = nullptr);
// Sends every call before waiting for any answer.
std::vector<MessagePtr> sendAll(const std::vector<Call>& calls, int timeoutMilliseconds,
                                std::vector<bool>* timedOut = nullptr);

bool signatureIs(DBusMessage* reply, const char* signature);
std::optional<QString> stringProperty(DBusMessage* reply);
std::optional<int> intProperty(DBusMessage* reply);
std::optional<QString> stringReply(DBusMessage* reply);
std::optional<QHash<QString, QString>> attributesIn(DBusMessage* reply);
// The two strings of the structure or dictionary entry at an iterator, which stays where it is.
std::pair<const char*, const char*> twoStrings(DBusMessageIter* iter);
// The path of an (so) reference, leaving the iterator past it.
QString referencePath(DBusMessageIter* iter);
// The elements of an a(so) reply, as libatspi's own objects.
std::optional<AtspiAccessibleList> childrenIn(DBusMessage* reply);
// The state bits of an au array, leaving the iterator past them.
quint64 stateBits(DBusMessageIter* array);
QString roleNameOf(dbus_uint32_t number);

// libatspi's own object for the element of an application at a path (a new reference): an element
// named in a reply must be the same object libatspi hands out elsewhere. Nothing until the lookup is
// resolved.
GObjectPtr<AtspiAccessible> referenceAccessible(const char* application, const char* path);
// libatspi's unpublished lookup of its known elements, or nothing where this libatspi lacks it.
void* referenceLookupSymbol();
// Takes the lookup when it behaves as expected (it finds libatspi's own desktop object); false when it
// is absent or does not, and then the helper reads with the plain, one-call-at-a-time reader.
bool resolveReferenceLookup(void* symbol);

} // namespace AtspiBus
