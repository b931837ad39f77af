#include "AtspiAccessibilityReader.h"

#include "platform/AccessibilityVocabulary.h"
#include "platform/atspi/AtspiVocabulary.h"

#include <climits>
#include <cmath>

namespace {

constexpr int defaultTimeoutMilliseconds = 250;
// Deeper than any real widget tree; guards against a toolkit that answers with a cycle.
constexpr int hitTestDepthLimit = 64;
// Enough for any name (names are cut to 40 characters), without reading a whole document.
constexpr int textReadLimit = 1024;

QString takeString(gchar* owned) {
    const GCharPtr text(owned);
    return text ? QString::fromUtf8(text.get()) : QString();
}

const GEnumClass* stateTypeClass() {
    static const auto* type = static_cast<GEnumClass*>(g_type_class_ref(ATSPI_TYPE_STATE_TYPE));
    return type;
}

} // namespace

class AtspiAccessibilityReader::Element final : public AccessibilityElementHandle {
public:
    Element(AtspiAccessible* owned, int timeout)
        : accessible(owned)
        , timeoutMilliseconds(timeout) {}

    GObjectPtr<AtspiAccessible> accessible;
    int timeoutMilliseconds;
    // Read at most once per handle; handles live for one request.
    std::optional<QString> roleName;
    std::optional<QSet<QString>> states;
    std::optional<std::optional<QRectF>> rootFrame;
    std::optional<std::optional<QStringList>> rawActions;
    std::optional<QString> axRole;
};

AtspiAccessibilityReader::AtspiAccessibilityReader(MinimizedWindowTest minimizedWindowTest)
    : m_minimizedWindowTest(std::move(minimizedWindowTest)) {}

AccessibilityElement AtspiAccessibilityReader::wrap(AtspiAccessible* owned, int timeoutMilliseconds) const {
    if (!owned)
        return nullptr;
    return std::make_shared<Element>(owned, timeoutMilliseconds);
}

void AtspiAccessibilityReader::useTimeoutOf(const Element& element) {
    if (element.timeoutMilliseconds == m_activeTimeout)
        return;
    m_activeTimeout = element.timeoutMilliseconds;
    atspi_set_timeout(m_activeTimeout, -1);
}

AccessibilityElement AtspiAccessibilityReader::applicationElement(qint64 processIdentifier) {
    if (processIdentifier <= 0)
        return nullptr;
    // A new request: popovers may have come and gone since the last.
    m_popupOwners.clear();
    if (m_activeTimeout != defaultTimeoutMilliseconds) {
        m_activeTimeout = defaultTimeoutMilliseconds;
        atspi_set_timeout(m_activeTimeout, -1);
    }
    const GObjectPtr<AtspiAccessible> desktop(atspi_get_desktop(0));
    if (!desktop)
        return nullptr;
    GErrorSlot countError;
    const int count = atspi_accessible_get_child_count(desktop.get(), countError.out());
    for (int i = 0; i < count; ++i) {
        GErrorSlot childError;
        GObjectPtr<AtspiAccessible> application(
            atspi_accessible_get_child_at_index(desktop.get(), i, childError.out()));
        if (!application)
            continue;
        GErrorSlot processError;
        const guint owner = atspi_accessible_get_process_id(application.get(), processError.out());
        if (!processError.failed() && static_cast<qint64>(owner) == processIdentifier)
            return wrap(application.release(), defaultTimeoutMilliseconds);
    }
    return nullptr;
}

void AtspiAccessibilityReader::setMessagingTimeout(const AccessibilityElement& element, double seconds) {
    if (!element)
        return;
    static_cast<Element&>(*element).timeoutMilliseconds =
        std::max(1, static_cast<int>(std::lround(seconds * 1000)));
}

QString AtspiAccessibilityReader::roleName(Element& element) {
    if (!element.roleName) {
        useTimeoutOf(element);
        GErrorSlot error;
        const AtspiRole role = atspi_accessible_get_role(element.accessible.get(), error.out());
        element.roleName = error.failed() ? QString() : takeString(atspi_role_get_name(role));
    }
    return *element.roleName;
}

QSet<QString> AtspiAccessibilityReader::states(Element& element) {
    if (!element.states) {
        useTimeoutOf(element);
        QSet<QString> names;
        const GObjectPtr<AtspiStateSet> set(atspi_accessible_get_state_set(element.accessible.get()));
        if (set) {
            const GArrayPtr list(atspi_state_set_get_states(set.get()));
            for (guint i = 0; list && i < list->len; ++i) {
                const int state = g_array_index(list.get(), AtspiStateType, i);
                if (const GEnumValue* value =
                        g_enum_get_value(const_cast<GEnumClass*>(stateTypeClass()), state))
                    names.insert(QString::fromUtf8(value->value_nick));
            }
        }
        element.states = names;
    }
    return *element.states;
}

std::optional<QRectF> AtspiAccessibilityReader::rootFrame(Element& element) {
    if (!element.rootFrame) {
        element.rootFrame = std::optional<QRectF>();
        // Only what is on screen has a frame: hidden elements report absurd extents.
        if (!states(element).contains(QStringLiteral("showing")))
            return std::nullopt;
        const GObjectPtr<AtspiComponent> component(
            atspi_accessible_get_component_iface(element.accessible.get()));
        if (!component)
            return std::nullopt;
        useTimeoutOf(element);
        GErrorSlot error;
        const std::unique_ptr<AtspiRect, GFreeDeleter> rect(
            atspi_component_get_extents(component.get(), ATSPI_COORD_TYPE_SCREEN, error.out()));
        if (!rect || error.failed() || rect->x == INT_MIN || rect->y == INT_MIN || rect->width < 0 ||
            rect->height < 0)
            return std::nullopt;
        element.rootFrame = QRectF(rect->x, rect->y, rect->width, rect->height);
    }
    return *element.rootFrame;
}

std::optional<QStringList> AtspiAccessibilityReader::rawActionNames(Element& element) {
    if (!element.rawActions) {
        const GObjectPtr<AtspiAction> action(atspi_accessible_get_action_iface(element.accessible.get()));
        if (!action) {
            element.rawActions = QStringList();
            return *element.rawActions;
        }
        useTimeoutOf(element);
        GErrorSlot countError;
        const int count = atspi_action_get_n_actions(action.get(), countError.out());
        if (countError.failed()) {
            element.rawActions = std::optional<QStringList>();
            return std::nullopt;
        }
        QStringList names;
        for (int i = 0; i < count; ++i) {
            GErrorSlot nameError;
            const QString name = takeString(atspi_action_get_name(action.get(), i, nameError.out()));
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
            AtspiVocabulary::RoleContext context;
            context.states = states(element);
            if (AtspiVocabulary::roleDependsOnParent(role)) {
                if (const AccessibilityElement up = parent(element))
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
    return m_popupOwners.opensPopover(element.accessible.get());
}

std::optional<QString> AtspiAccessibilityReader::textContent(Element& element) {
    const GObjectPtr<AtspiText> text(atspi_accessible_get_text_iface(element.accessible.get()));
    if (!text)
        return std::nullopt;
    useTimeoutOf(element);
    GErrorSlot countError;
    const int count = atspi_text_get_character_count(text.get(), countError.out());
    if (countError.failed() || count <= 0)
        return std::nullopt;
    GErrorSlot textError;
    QString content =
        takeString(atspi_text_get_text(text.get(), 0, std::min(count, textReadLimit), textError.out()));
    if (textError.failed())
        return std::nullopt;
    return content;
}

AccessibilityValue AtspiAccessibilityReader::value(Element& element) {
    const QString role = roleName(element);
    if (const auto checked = AtspiVocabulary::axCheckedValue(role, states(element)))
        return *checked;
    // A password's characters are never read.
    if (AtspiVocabulary::isSecureText(role) || !AtspiVocabulary::hasTextValue(role))
        return {};
    if (auto content = textContent(element))
        return *content;
    if (AtspiVocabulary::axRole(role, {}) == QLatin1String("AXStaticText")) {
        useTimeoutOf(element);
        GErrorSlot error;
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
    for (const AccessibilityElement& child : children(element, 0, 4)) {
        auto& menu = static_cast<Element&>(*child);
        const QString role = roleName(menu);
        if ((role == QLatin1String("menu") || role == QLatin1String("popup menu")) &&
            states(menu).contains(QStringLiteral("showing")))
            return true;
    }
    return false;
}

bool AtspiAccessibilityReader::isMinimized(Element& element) {
    if (states(element).contains(QStringLiteral("iconified")))
        return true;
    if (!m_minimizedWindowTest)
        return false;
    const auto frame = rootFrame(element);
    if (!frame)
        return false;
    useTimeoutOf(element);
    GErrorSlot error;
    const guint owner = atspi_accessible_get_process_id(element.accessible.get(), error.out());
    return !error.failed() && m_minimizedWindowTest(static_cast<qint64>(owner), *frame);
}

QList<AccessibilityElement> AtspiAccessibilityReader::children(Element& element, int index,
                                                               int maximumCount) {
    QList<AccessibilityElement> result;
    if (maximumCount <= 0 || index < 0)
        return result;
    useTimeoutOf(element);
    GErrorSlot countError;
    const int count = atspi_accessible_get_child_count(element.accessible.get(), countError.out());
    if (countError.failed())
        return result;
    const int end = static_cast<int>(std::min<qint64>(count, static_cast<qint64>(index) + maximumCount));
    for (int i = index; i < end; ++i) {
        useTimeoutOf(element);
        GErrorSlot childError;
        if (AccessibilityElement child =
                wrap(atspi_accessible_get_child_at_index(element.accessible.get(), i, childError.out()),
                     element.timeoutMilliseconds))
            result.append(std::move(child));
    }
    return result;
}

AccessibilityElement AtspiAccessibilityReader::parent(Element& element) {
    useTimeoutOf(element);
    GErrorSlot error;
    AccessibilityElement up =
        wrap(atspi_accessible_get_parent(element.accessible.get(), error.out()), element.timeoutMilliseconds);
    // An application's parent is the desktop, which is not an element of any application.
    if (!up || roleName(static_cast<Element&>(*up)) == AtspiVocabulary::desktopFrameRole)
        return nullptr;
    return up;
}

std::optional<QString> AtspiAccessibilityReader::placeholder(Element& element) {
    useTimeoutOf(element);
    GErrorSlot error;
    const GHashTablePtr attributes(atspi_accessible_get_attributes(element.accessible.get(), error.out()));
    if (!attributes)
        return std::nullopt;
    const auto* text = static_cast<const gchar*>(g_hash_table_lookup(attributes.get(), "placeholder-text"));
    if (!text)
        return std::nullopt;
    return QString::fromUtf8(text);
}

AccessibilityValue AtspiAccessibilityReader::attributeValue(const AccessibilityElement& handle,
                                                            const QString& attribute) {
    if (!handle)
        return {};
    Element& element = static_cast<Element&>(*handle);

    if (attribute == AX::role)
        return axRole(element);
    if (attribute == AX::subrole) {
        const QString role = roleName(element);
        QStringList actions;
        if (AtspiVocabulary::subroleDependsOnActions(role))
            actions = rawActionNames(element).value_or(QStringList());
        if (auto subrole = AtspiVocabulary::axSubrole(role, actions))
            return *subrole;
        return {};
    }
    if (attribute == AX::title || attribute == AX::description) {
        useTimeoutOf(element);
        GErrorSlot error;
        QString text = takeString(
            attribute == AX::title ? atspi_accessible_get_name(element.accessible.get(), error.out())
                                   : atspi_accessible_get_description(element.accessible.get(), error.out()));
        if (error.failed())
            return {};
        return text;
    }
    if (attribute == AX::value)
        return value(element);
    if (attribute == AX::placeholderValue) {
        if (auto text = placeholder(element))
            return *text;
        return {};
    }
    if (attribute == AX::selected)
        return isSelected(element);
    if (attribute == AX::minimized)
        return isMinimized(element);
    if (attribute == AX::enabled)
        return *AtspiVocabulary::axBooleanAttribute(attribute, states(element));
    if (attribute == AX::position || attribute == AX::size) {
        const auto frame = rootFrame(element);
        if (!frame)
            return {};
        if (attribute == AX::size)
            return frame->size();
        return frame->topLeft() - m_origin;
    }
    if (attribute == AX::children)
        return children(element, 0, INT_MAX);
    if (attribute == AX::parent) {
        if (AccessibilityElement up = parent(element))
            return up;
        return {};
    }
    if (attribute == AX::windows) {
        if (roleName(element) != AtspiVocabulary::applicationRole)
            return {};
        return children(element, 0, INT_MAX);
    }
    if (attribute == AX::focusedWindow) {
        if (roleName(element) != AtspiVocabulary::applicationRole)
            return {};
        for (const AccessibilityElement& window : children(element, 0, INT_MAX)) {
            if (states(static_cast<Element&>(*window)).contains(QStringLiteral("active")))
                return window;
        }
        return {};
    }
    if (attribute == AX::loaded) {
        if (const auto loaded = AtspiVocabulary::axLoaded(roleName(element), states(element)))
            return *loaded;
        return {};
    }
    // No counterpart here: "AXMenuBar" (menu bars live inside their windows), "AXHelp",
    // "AXLoadingProgress".
    return {};
}

QList<AccessibilityElement> AtspiAccessibilityReader::attributeValues(const AccessibilityElement& handle,
                                                                      const QString& attribute, int index,
                                                                      int maximumCount) {
    if (!handle)
        return {};
    Element& element = static_cast<Element&>(*handle);
    if (attribute == AX::children)
        return children(element, index, maximumCount);
    if (attribute == AX::windows && roleName(element) == AtspiVocabulary::applicationRole)
        return children(element, index, maximumCount);
    return {};
}

bool AtspiAccessibilityReader::setAttributeValue(const AccessibilityElement& handle, const QString& attribute,
                                                 bool value) {
    if (!handle || attribute != AX::enhancedUserInterface || !value)
        return false;
    return requestFullTree(static_cast<Element&>(*handle));
}

bool AtspiAccessibilityReader::requestFullTree(Element& element) {
    // Chromium and Electron build the tree of their web content for the whole process once a client
    // reads what mostly screen readers read: an element's relations or its attributes. Relations
    // are never cached by libatspi, so the question reaches the application; its answer says it
    // was heard.
    useTimeoutOf(element);
    GErrorSlot relationError;
    const AtspiRelationsPtr relations(
        atspi_accessible_get_relation_set(element.accessible.get(), relationError.out()));
    GErrorSlot attributeError;
    const GHashTablePtr attributes(
        atspi_accessible_get_attributes(element.accessible.get(), attributeError.out()));
    return !relationError.failed() || !attributeError.failed();
}

std::optional<QStringList> AtspiAccessibilityReader::actionNames(const AccessibilityElement& handle) {
    if (!handle)
        return std::nullopt;
    const auto raw = rawActionNames(static_cast<Element&>(*handle));
    if (!raw)
        return std::nullopt;
    QStringList names;
    for (const QString& name : *raw)
        names.append(AtspiVocabulary::axActionName(name));
    return names;
}

AccessibilityElement AtspiAccessibilityReader::elementAtPosition(const AccessibilityElement& application,
                                                                 QPointF point) {
    if (!application)
        return nullptr;
    Element& app = static_cast<Element&>(*application);
    const QPointF rootPoint = point + m_origin;
    const int x = static_cast<int>(std::floor(rootPoint.x()));
    const int y = static_cast<int>(std::floor(rootPoint.y()));

    // The windows under the point, the active one first (the tree knows no stacking order).
    QList<AccessibilityElement> windows;
    for (const AccessibilityElement& window : children(app, 0, INT_MAX)) {
        auto& candidate = static_cast<Element&>(*window);
        const auto frame = rootFrame(candidate);
        if (!frame || !frame->contains(rootPoint))
            continue;
        if (states(candidate).contains(QStringLiteral("active")))
            windows.prepend(window);
        else
            windows.append(window);
    }
    if (windows.isEmpty())
        return nullptr;

    AccessibilityElement current = windows.first();
    for (int depth = 0; depth < hitTestDepthLimit; ++depth) {
        Element& element = static_cast<Element&>(*current);
        const GObjectPtr<AtspiComponent> component(
            atspi_accessible_get_component_iface(element.accessible.get()));
        if (!component)
            break;
        useTimeoutOf(element);
        GErrorSlot error;
        AtspiAccessible* hit = atspi_component_get_accessible_at_point(component.get(), x, y,
                                                                       ATSPI_COORD_TYPE_SCREEN, error.out());
        if (!hit || hit == element.accessible.get()) {
            if (hit)
                g_object_unref(hit);
            break;
        }
        current = wrap(hit, element.timeoutMilliseconds);
    }
    return current;
}
