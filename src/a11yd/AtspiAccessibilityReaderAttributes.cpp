// What the reader reads of one element: its role, states, actions, value and text, each asked once
// per element and kept on its handle.
#include "AtspiAccessibilityReader.h"

#include "AtspiAccessibilityReaderElement.h"

#include "platform/atspi/AtspiVocabulary.h"

#include <algorithm>

namespace {

// The class reference is taken once and never given back, so the enum class stays valid for the
// life of the process and the pointer can be kept.
const GEnumClass* stateTypeClass() {
    static const auto* type = static_cast<GEnumClass*>(g_type_class_ref(ATSPI_TYPE_STATE_TYPE));
    return type;
}

} // namespace

// An unanswered call returns an empty name but stores nothing, so the next caller on this handle
// asks again. A call that failed outright stores the empty name, and the element is not asked a
// second time.
QString AtspiAccessibilityReader::roleName(Element& element) {
    if (!element.roleName) {
        BlockingCall error(*this, element);
        const AtspiRole role = atspi_accessible_get_role(element.accessible.get(), error.out());
        if (error.unanswered())
            return QString();
        element.roleName = error.failed() ? QString() : takeString(atspi_role_get_name(role));
    }
    return *element.roleName;
}

// The two ways of reading differ in what failure leaves behind. The batch call keeps nothing when
// no states come back; the sequential one, which has no error to look at, keeps an empty set.
QSet<QString> AtspiAccessibilityReader::states(Element& element) {
    if (!element.states) {
        if (!m_sequential) {
            // Asked over the bus: libatspi's own read cannot tell an unanswered call from no states.
            const AtspiBatchCalls::RoleAndStates answer =
                AtspiBatchCalls::rolesAndStates({element.accessible.get()}, useTimeoutOf(element)).value(0);
            // The empty set returned here means unknown, not stateless. The counter records the
            // unanswered case, and the states stay unread on the handle.
            if (!answer.states) {
                if (answer.unanswered)
                    ++m_unansweredReads;
                return {};
            }
            // The same answer carries role and name, which saves their own calls later. Only empty
            // slots are filled, so what was already read on this handle does not change under a
            // caller.
            if (!element.roleName && answer.roleName)
                element.roleName = answer.roleName;
            if (!element.name && answer.name)
                element.name = answer.name;
            element.states = answer.states;
            return *element.states;
        }
        // This call takes no error slot and so has no BlockingCall to bound it: the time-out has
        // to be set before it.
        useTimeoutOf(element);
        QSet<QString> names;
        const GObjectPtr<AtspiStateSet> set(atspi_accessible_get_state_set(element.accessible.get()));
        if (set) {
            const GArrayPtr list(atspi_state_set_get_states(set.get()));
            for (guint i = 0; list && i < list->len; ++i) {
                const int state = g_array_index(list.get(), AtspiStateType, i);
                // The nick is the enum value's short name, such as "showing", and the other
                // methods compare against that spelling. A state number the enum does not know
                // yields null and is skipped.
                if (const GEnumValue* value =
                        g_enum_get_value(const_cast<GEnumClass*>(stateTypeClass()), state))
                    names.insert(QString::fromUtf8(value->value_nick));
            }
        }
        element.states = names;
    }
    return *element.states;
}

// States that could not be read come back empty, so such an element counts as off screen.
bool AtspiAccessibilityReader::isOnScreen(Element& element) {
    const QSet<QString> current = states(element);
    return current.contains(QStringLiteral("showing")) ||
           (element.visibleCounts && current.contains(QStringLiteral("visible")));
}

// No value means the element refused or did not answer; an empty list means it answered and has no
// named action. Only the unanswered case is asked again.
std::optional<QStringList> AtspiAccessibilityReader::rawActionNames(Element& element) {
    if (!element.rawActions) {
        // Asked directly, like the extents: an element without actions answers with an error.
        AtspiAction* action = ATSPI_ACTION(element.accessible.get());
        int count = 0;
        {
            // The block ends this error slot before the names are asked: each call gets a slot and
            // a time measurement of its own.
            BlockingCall countError(*this, element);
            count = atspi_action_get_n_actions(action, countError.out());
            if (countError.unanswered())
                return std::nullopt;
            if (countError.failed()) {
                // The inner type is spelled out because assigning std::nullopt would clear the
                // outer optional, and the refusal would look like a question never asked.
                element.rawActions = std::optional<QStringList>();
                return std::nullopt;
            }
        }
        QStringList names;
        for (int i = 0; i < count; ++i) {
            BlockingCall nameError(*this, element);
            const QString name = takeString(atspi_action_get_name(action, i, nameError.out()));
            // Skipped actions close the gap, so a position in this list is not the toolkit's
            // action index: from "click", "" and "menu", the last lands at 1, not 2.
            if (!nameError.failed() && !name.isEmpty())
                names.append(name);
        }
        element.rawActions = names;
    }
    return *element.rawActions;
}

QString AtspiAccessibilityReader::axRole(Element& element) {
    if (!element.axRole) {
        const QString role = roleName(element);
        if (role.isEmpty()) {
            element.axRole = QString();
        } else {
            // Parent, actions and popup each may cost further calls, so they are read only for
            // roles whose mapping depends on them.
            AtspiVocabulary::RoleContext context;
            context.states = states(element);
            if (AtspiVocabulary::roleDependsOnParent(role)) {
                // The role noted when the parent's children were listed spares asking for the
                // parent and then for its role.
                if (element.parentRoleName)
                    context.parentRole = *element.parentRoleName;
                else if (const AccessibilityElement up = parent(element))
                    context.parentRole = roleName(static_cast<Element&>(*up));
            }
            if (AtspiVocabulary::roleDependsOnActions(role))
                context.actions = rawActionNames(element).value_or(QStringList());
            if (AtspiVocabulary::roleDependsOnPopup(role))
                context.opensPopup = opensPopup(element);
            element.axRole = AtspiVocabulary::axRole(role, context);
        }
    }
    return *element.axRole;
}

bool AtspiAccessibilityReader::opensPopup(Element& element) {
    // A menu shows its items as the button's children; a popover names the button as its owner.
    const QList<AccessibilityElement> first = children(element, 0, 1);
    if (!first.isEmpty() && AtspiVocabulary::isMenuItemRole(roleName(static_cast<Element&>(*first.first()))))
        return true;
    useTimeoutOf(element);
    // Without known windows for this application the lookup is handed a null pointer.
    const auto known = m_knownWindows.find(busNameOf(element.accessible.get()));
    return m_popupOwners.opensPopover(element.accessible.get(), element.timeoutMilliseconds,
                                      known == m_knownWindows.end() ? nullptr : &known->second);
}

// Empty text gives no value, just like a missing text interface or a failed call, which lets
// value() go on to the name. Only text read in advance is kept on the handle; text read here is
// asked again next time.
std::optional<QString> AtspiAccessibilityReader::textContent(Element& element) {
    if (element.text)
        return *element.text;
    const GObjectPtr<AtspiText> text(atspi_accessible_get_text_iface(element.accessible.get()));
    if (!text)
        return std::nullopt;
    int count = 0;
    {
        BlockingCall countError(*this, element);
        count = atspi_text_get_character_count(text.get(), countError.out());
        if (countError.failed() || count <= 0)
            return std::nullopt;
    }
    BlockingCall textError(*this, element);
    // The end offset is exclusive: 12 characters are read as 0 to 12, 5000 are cut to 0 to 1024.
    QString content =
        takeString(atspi_text_get_text(text.get(), 0, std::min(count, atspiTextReadLimit), textError.out()));
    if (textError.failed())
        return std::nullopt;
    return content;
}

// The order matters: a checked state wins over any text, and the password test comes before the
// first call that could fetch characters.
AccessibilityValue AtspiAccessibilityReader::value(Element& element) {
    const QString role = roleName(element);
    if (const auto checked = AtspiVocabulary::axCheckedValue(role, states(element)))
        return *checked;
    // A password's characters are never read.
    if (AtspiVocabulary::isSecureText(role) || !AtspiVocabulary::hasTextValue(role))
        return {};
    if (auto content = textContent(element))
        return *content;
    // A label with no readable text still has its name to show. The empty context makes the role
    // alone decide.
    if (AtspiVocabulary::axRole(role, {}) == QLatin1String("AXStaticText")) {
        BlockingCall error(*this, element);
        QString name = takeString(atspi_accessible_get_name(element.accessible.get(), error.out()));
        if (!error.failed())
            return name;
    }
    return {};
}

bool AtspiAccessibilityReader::isSelected(Element& element) {
    const QSet<QString> current = states(element);
    if (current.contains(QStringLiteral("selected")))
        return true;
    if (axRole(element) != QLatin1String("AXMenuBarItem"))
        return false;
    // A menu bar item is open while it is expanded or its menu is on screen.
    if (current.contains(QStringLiteral("expanded")))
        return true;
    // Only the first four children are looked at, so a menu in fifth place would not be noticed.
    for (const AccessibilityElement& child : children(element, 0, menuChildrenLooked)) {
        auto& menu = static_cast<Element&>(*child);
        const QString role = roleName(menu);
        if ((role == QLatin1String("menu") || role == QLatin1String("popup menu")) &&
            states(menu).contains(QStringLiteral("showing")))
            return true;
    }
    return false;
}

// The state settles it when present. Otherwise the optional window test decides from process and
// root frame, so without a frame the answer is no.
bool AtspiAccessibilityReader::isMinimized(Element& element) {
    if (states(element).contains(QStringLiteral("iconified")))
        return true;
    if (!m_minimizedWindowTest)
        return false;
    const auto frame = rootFrame(element);
    if (!frame)
        return false;
    // A process already known for the bus name saves a blocking call.
    if (const auto known = m_processesByBusName.constFind(busNameOf(element.accessible.get()));
        known != m_processesByBusName.cend())
        return m_minimizedWindowTest(*known, *frame);
    BlockingCall error(*this, element);
    const guint owner = atspi_accessible_get_process_id(element.accessible.get(), error.out());
    // The failure check comes first, so the test never sees a process number from a failed call.
    return !error.failed() && m_minimizedWindowTest(static_cast<qint64>(owner), *frame);
}

std::optional<QString> AtspiAccessibilityReader::placeholder(Element& element) {
    // Attributes read in advance settle the answer without a call, also when they came back empty
    // or lack the key.
    if (element.attributes) {
        if (!*element.attributes || !(*element.attributes)->contains(QStringLiteral("placeholder-text")))
            return std::nullopt;
        return (*element.attributes)->value(QStringLiteral("placeholder-text"));
    }
    BlockingCall error(*this, element);
    const GHashTablePtr attributes(atspi_accessible_get_attributes(element.accessible.get(), error.out()));
    if (!attributes)
        return std::nullopt;
    const auto* text = static_cast<const gchar*>(g_hash_table_lookup(attributes.get(), "placeholder-text"));
    if (!text)
        return std::nullopt;
    // The text belongs to the hash table, which is released on return, so it is copied into a
    // QString here.
    return QString::fromUtf8(text);
}
