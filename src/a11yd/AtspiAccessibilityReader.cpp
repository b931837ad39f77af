#include "AtspiAccessibilityReader.h"

#include "AtspiAccessibilityReaderElement.h"
#include "AtspiBatchCalls.h"

#include "engine/AccessibilityWindowMatching.h"
#include "platform/AccessibilityVocabulary.h"
#include "platform/atspi/AtspiVocabulary.h"

#include <QRegularExpression>

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <vector>

namespace {

constexpr int defaultTimeoutMilliseconds = 250;
// Deeper than any real widget tree; guards against a toolkit that answers with a cycle.
constexpr int hitTestDepthLimit = 64;
// Bounds the search for the contents of a popup window that the tree does not present as a window.
constexpr int popupSearchVisits = 600;
constexpr int popupSearchDepth = 40;
// A popup's contents may overhang its window by rounding.
constexpr int popupTolerance = 2;

QString takeString(gchar* owned) {
    const GCharPtr text(owned);
    return text ? QString::fromUtf8(text.get()) : QString();
}

bool isMenuContainer(const QString& atspiRole) {
    return atspiRole == QLatin1String("menu") || atspiRole == QLatin1String("popup menu");
}

const GEnumClass* stateTypeClass() {
    static const auto* type = static_cast<GEnumClass*>(g_type_class_ref(ATSPI_TYPE_STATE_TYPE));
    return type;
}

} // namespace

struct AtspiAccessibilityReader::PopupContents {
    // The menus' on-screen elements inside the popup, with their root frames.
    QList<std::pair<AccessibilityElement, QRectF>> inside;
    // The menu whose items the popup shows, presented as the popup's window.
    AccessibilityElement menu;
};

AtspiAccessibilityReader::AtspiAccessibilityReader(MinimizedWindowTest minimizedWindowTest,
                                                   WindowStack windowStack, bool sequential)
    : m_minimizedWindowTest(std::move(minimizedWindowTest))
    , m_windowStackSource(std::move(windowStack))
    , m_popupOwners(!sequential)
    , m_sequential(sequential) {}

void AtspiAccessibilityReader::beginRequest(const RootPointMapping& mapping) {
    m_mapping = mapping;
    m_windowStack.reset();
    m_popups.clear();
    m_caches.clear();
    m_pendingCaches.clear();
    m_prefetched.clear();
    m_knownWindows.clear();
}

AccessibilityElement AtspiAccessibilityReader::wrap(AtspiAccessible* owned, int timeoutMilliseconds) const {
    if (!owned)
        return nullptr;
    return std::make_shared<Element>(owned, timeoutMilliseconds);
}

AccessibilityElement AtspiAccessibilityReader::wrapBeside(AtspiAccessible* owned,
                                                          const Element& relative) const {
    if (!owned)
        return nullptr;
    auto element = std::make_shared<Element>(owned, relative.timeoutMilliseconds);
    element->windowRelative = relative.windowRelative;
    element->windowOrigin = relative.windowOrigin;
    element->visibleCounts = relative.visibleCounts;
    element->scale = relative.scale;
    return element;
}

const QList<StackedWindow>& AtspiAccessibilityReader::windowStack() {
    if (!m_windowStack)
        m_windowStack = m_windowStackSource ? m_windowStackSource() : QList<StackedWindow>();
    return *m_windowStack;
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
    if (!m_sequential) {
        if (const auto listed = AtspiBatchCalls::children(desktop.get(), defaultTimeoutMilliseconds)) {
            std::vector<GObjectPtr<AtspiAccessible>> applications(listed->cbegin(), listed->cend());
            // A bus name belongs to one connection for its whole life: its process is asked once.
            QList<AtspiAccessible*> unknown;
            for (const GObjectPtr<AtspiAccessible>& application : applications) {
                if (!m_processesByBusName.contains(busNameOf(application.get())))
                    unknown.append(application.get());
            }
            const QList<std::optional<qint64>> processes =
                AtspiBatchCalls::processIdentifiers(unknown, defaultTimeoutMilliseconds);
            for (qsizetype i = 0; i < unknown.size(); ++i) {
                if (processes[i])
                    m_processesByBusName.insert(busNameOf(unknown[i]), *processes[i]);
            }
            for (GObjectPtr<AtspiAccessible>& application : applications) {
                if (m_processesByBusName.value(busNameOf(application.get()), -1) == processIdentifier)
                    return applicationElementOf(application.release(), processIdentifier);
            }
            return nullptr;
        }
    }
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
        if (processError.failed() || static_cast<qint64>(owner) != processIdentifier)
            continue;
        return applicationElementOf(application.release(), processIdentifier);
    }
    return nullptr;
}

AccessibilityElement AtspiAccessibilityReader::applicationElementOf(AtspiAccessible* owned,
                                                                    qint64 processIdentifier) {
    GObjectPtr<AtspiAccessible> application(owned);
    GErrorSlot toolkitError;
    const QString toolkit =
        takeString(atspi_accessible_get_toolkit_name(application.get(), toolkitError.out()));
    GErrorSlot versionError;
    const QString version =
        takeString(atspi_accessible_get_toolkit_version(application.get(), versionError.out()));
    auto element = std::make_shared<Element>(application.release(), defaultTimeoutMilliseconds);
    element->processIdentifier = processIdentifier;
    const bool gtk = toolkit.compare(QLatin1String("GTK"), Qt::CaseInsensitive) == 0;
    const int major = version.section(QLatin1Char('.'), 0, 0).toInt();
    element->windowRelative = gtk && major >= 4;
    element->popoversByRelation = gtk && major == 3;
    return element;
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

bool AtspiAccessibilityReader::isOnScreen(Element& element) {
    const QSet<QString> current = states(element);
    return current.contains(QStringLiteral("showing")) ||
           (element.visibleCounts && current.contains(QStringLiteral("visible")));
}

std::optional<QRectF> AtspiAccessibilityReader::extents(Element& element) {
    // Asked directly: an element without the interface answers with an error, and checking the
    // interfaces first would cost a round trip per element with toolkits that keep no cache (GTK 4).
    if (element.extents)
        return *element.extents;
    useTimeoutOf(element);
    GErrorSlot error;
    const std::unique_ptr<AtspiRect, GFreeDeleter> rect(atspi_component_get_extents(
        ATSPI_COMPONENT(element.accessible.get()), ATSPI_COORD_TYPE_SCREEN, error.out()));
    if (!rect || error.failed() || rect->x == INT_MIN || rect->y == INT_MIN || rect->width < 0 ||
        rect->height < 0)
        return std::nullopt;
    return QRectF(rect->x, rect->y, rect->width, rect->height);
}

std::optional<QRectF> AtspiAccessibilityReader::rootFrame(Element& element) {
    if (element.popupFrame)
        return element.popupFrame;
    if (!element.rootFrame) {
        element.rootFrame = std::optional<QRectF>();
        // Only what is on screen has a frame: hidden elements report absurd extents.
        if (!isOnScreen(element) || (element.windowRelative && !element.windowOrigin))
            return std::nullopt;
        if (const auto frame = extents(element)) {
            const QPointF origin = element.windowRelative ? *element.windowOrigin : QPointF();
            element.rootFrame =
                QRectF(origin + frame->topLeft() * element.scale, frame->size() * element.scale);
        }
    }
    return *element.rootFrame;
}

const QList<AtspiAccessibilityReader::StackedAccessibleWindow>&
AtspiAccessibilityReader::stackedWindows(Element& application) {
    if (application.windows)
        return *application.windows;
    const QList<AccessibilityElement> windows = children(application, 0, INT_MAX);
    if (!m_sequential) {
        // Where popovers are found: the windows and the children read with them.
        std::vector<AtspiPopupOwners::KnownWindow> known;
        for (const AccessibilityElement& handle : windows) {
            const auto& window = static_cast<const Element&>(*handle);
            AtspiPopupOwners::KnownWindow entry;
            entry.window.reset(static_cast<AtspiAccessible*>(g_object_ref(window.accessible.get())));
            if (window.prefetchedChildren) {
                entry.children.emplace();
                for (const GObjectPtr<AtspiAccessible>& child : *window.prefetchedChildren)
                    entry.children->emplace_back(static_cast<AtspiAccessible*>(g_object_ref(child.get())));
            }
            known.push_back(std::move(entry));
        }
        m_knownWindows[busNameOf(application.accessible.get())] = std::move(known);
    }
    QList<AccessibilityWindowMatching::AccessibleWindow> described;
    QList<std::optional<QRectF>> windowExtents;
    for (const AccessibilityElement& handle : windows) {
        auto& window = static_cast<Element&>(*handle);
        AccessibilityWindowMatching::AccessibleWindow description;
        description.windowRelative = window.windowRelative;
        std::optional<QRectF> frame;
        if (states(window).contains(QStringLiteral("showing"))) {
            frame = extents(window);
            if (window.name) {
                description.title = *window.name;
            } else {
                useTimeoutOf(window);
                GErrorSlot error;
                description.title =
                    takeString(atspi_accessible_get_name(window.accessible.get(), error.out()));
            }
        }
        description.frame = frame.value_or(QRectF());
        described.append(description);
        windowExtents.append(frame);
    }

    // The application builds its cache's answer while the window system's stack is read.
    const QString busName = busNameOf(application.accessible.get());
    if (!m_sequential && !application.windowRelative && !busName.isEmpty() && !m_caches.contains(busName) &&
        !m_pendingCaches.contains(busName))
        m_pendingCaches.insert(busName, AtspiBatchCalls::askApplicationCache(
                                            application.accessible.get(), application.timeoutMilliseconds));
    if (application.popoversByRelation) {
        if (const auto known = m_knownWindows.find(busName); known != m_knownWindows.end())
            m_popupOwners.askAhead(busName, known->second, application.timeoutMilliseconds);
    }
    const QList<StackedWindow>& stack = windowStack();
    const QList<AccessibilityWindowMatching::Match> matches =
        AccessibilityWindowMatching::match(application.processIdentifier, described, stack);
    QList<StackedAccessibleWindow> ordered;
    for (qsizetype i = 0; i < windows.size(); ++i) {
        auto& window = static_cast<Element&>(*windows[i]);
        const AccessibilityWindowMatching::Match& match = matches[i];
        if (match.stackIndex >= 0) {
            window.scale = match.scale;
            if (window.windowRelative) {
                window.windowOrigin = AccessibilityWindowMatching::windowOrigin(
                    stack[match.stackIndex], windowExtents[i]->size() * match.scale);
                window.visibleCounts = true;
            }
            window.rootFrame.reset();
        }
        ordered.append({windows[i], match.stackIndex});
    }
    // Open menus in popup windows of their own count as windows above the one they belong to.
    QList<StackedAccessibleWindow> popups;
    for (int index = 0; index < stack.size(); ++index) {
        const StackedWindow& popup = stack[index];
        if (popup.processIdentifier != application.processIdentifier || !popup.overrideRedirect ||
            std::any_of(ordered.cbegin(), ordered.cend(),
                        [index](const auto& w) { return w.stackIndex == index; }))
            continue;
        const PopupContents& contents = popupContents(ordered, popup);
        if (!contents.menu)
            continue;
        const auto& source = static_cast<const Element&>(*contents.menu);
        AccessibilityElement menu =
            wrapBeside(static_cast<AtspiAccessible*>(g_object_ref(source.accessible.get())), source);
        static_cast<Element&>(*menu).popupFrame = QRectF(popup.rootGeometry);
        popups.append({menu, index});
    }
    ordered.append(popups);
    // Topmost first; windows the window system does not show keep their order behind.
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) {
        const int left = a.stackIndex < 0 ? INT_MAX : a.stackIndex;
        const int right = b.stackIndex < 0 ? INT_MAX : b.stackIndex;
        return left < right;
    });
    application.windows = ordered;
    return *application.windows;
}

std::optional<QStringList> AtspiAccessibilityReader::rawActionNames(Element& element) {
    if (!element.rawActions) {
        // Asked directly, like the extents: an element without actions answers with an error.
        AtspiAction* action = ATSPI_ACTION(element.accessible.get());
        useTimeoutOf(element);
        GErrorSlot countError;
        const int count = atspi_action_get_n_actions(action, countError.out());
        if (countError.failed()) {
            element.rawActions = std::optional<QStringList>();
            return std::nullopt;
        }
        QStringList names;
        for (int i = 0; i < count; ++i) {
            GErrorSlot nameError;
            const QString name = takeString(atspi_action_get_name(action, i, nameError.out()));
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
    const auto known = m_knownWindows.find(busNameOf(element.accessible.get()));
    return m_popupOwners.opensPopover(element.accessible.get(), element.timeoutMilliseconds,
                                      known == m_knownWindows.end() ? nullptr : &known->second);
}

std::optional<QString> AtspiAccessibilityReader::textContent(Element& element) {
    if (element.text)
        return *element.text;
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
        takeString(atspi_text_get_text(text.get(), 0, std::min(count, atspiTextReadLimit), textError.out()));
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
    if (const auto known = m_processesByBusName.constFind(busNameOf(element.accessible.get()));
        known != m_processesByBusName.cend())
        return m_minimizedWindowTest(*known, *frame);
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
    // Nothing below an element that is not on screen is (hidden pages, closed popovers and menus).
    if (!element.processIdentifier && !isOnScreen(element))
        return result;
    if (auto batched = batchedChildren(element, index, maximumCount))
        return *batched;
    useTimeoutOf(element);
    GErrorSlot countError;
    const int count = atspi_accessible_get_child_count(element.accessible.get(), countError.out());
    if (countError.failed())
        return result;
    const int end = static_cast<int>(std::min<qint64>(count, static_cast<qint64>(index) + maximumCount));
    for (int i = index; i < end; ++i) {
        useTimeoutOf(element);
        GErrorSlot childError;
        if (AccessibilityElement child = wrapBeside(
                atspi_accessible_get_child_at_index(element.accessible.get(), i, childError.out()), element))
            result.append(std::move(child));
    }
    return result;
}

AccessibilityElement AtspiAccessibilityReader::parent(Element& element) {
    useTimeoutOf(element);
    GErrorSlot error;
    AccessibilityElement up =
        wrapBeside(atspi_accessible_get_parent(element.accessible.get(), error.out()), element);
    // An application's parent is the desktop, which is not an element of any application.
    if (!up || roleName(static_cast<Element&>(*up)) == AtspiVocabulary::desktopFrameRole)
        return nullptr;
    return up;
}

std::optional<QString> AtspiAccessibilityReader::placeholder(Element& element) {
    if (element.attributes) {
        if (!*element.attributes || !(*element.attributes)->contains(QStringLiteral("placeholder-text")))
            return std::nullopt;
        return (*element.attributes)->value(QStringLiteral("placeholder-text"));
    }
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

    if (attribute == AX::role) {
        // Standing for its popup window, a menu is that menu whatever its place in the tree.
        if (element.popupFrame)
            return QStringLiteral("AXMenu");
        return axRole(element);
    }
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
        std::optional<QString>& known = attribute == AX::title ? element.name : element.description;
        if (!known) {
            useTimeoutOf(element);
            GErrorSlot error;
            QString read =
                takeString(attribute == AX::title
                               ? atspi_accessible_get_name(element.accessible.get(), error.out())
                               : atspi_accessible_get_description(element.accessible.get(), error.out()));
            if (error.failed())
                return {};
            known = read;
        }
        QString text = *known;
        // GTK 4 names a widget without a label after its class: no name for a person.
        if (element.windowRelative && isToolkitClassName(text))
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
    if (attribute == AX::enabled) {
        // GTK 4 marks a usable widget "sensitive" only.
        if (element.windowRelative && states(element).contains(QStringLiteral("sensitive")))
            return true;
        return *AtspiVocabulary::axBooleanAttribute(attribute, states(element));
    }
    if (attribute == AX::position || attribute == AX::size) {
        const auto frame = rootFrame(element);
        if (!frame)
            return {};
        const QRectF points = m_mapping.pointsFromRoot(*frame);
        if (attribute == AX::size)
            return points.size();
        return points.topLeft();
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
        QList<AccessibilityElement> windows;
        for (const StackedAccessibleWindow& window : stackedWindows(element))
            windows.append(window.element);
        return windows;
    }
    if (attribute == AX::focusedWindow) {
        if (roleName(element) != AtspiVocabulary::applicationRole)
            return {};
        // An open menu standing for its popup is not the window the user works in.
        for (const StackedAccessibleWindow& window : stackedWindows(element)) {
            auto& candidate = static_cast<Element&>(*window.element);
            if (!candidate.popupFrame && states(candidate).contains(QStringLiteral("active")))
                return window.element;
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
    if (attribute == AX::windows && roleName(element) == AtspiVocabulary::applicationRole) {
        QList<AccessibilityElement> windows;
        const auto& stacked = stackedWindows(element);
        for (qsizetype i = std::max(index, 0); i < stacked.size() && windows.size() < maximumCount; ++i)
            windows.append(stacked[i].element);
        return windows;
    }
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
    const QPointF rootPoint = m_mapping.rootFromPoints(point);
    const QList<StackedAccessibleWindow>& windows = stackedWindows(app);

    // The application's topmost window under the point: its menus and dialogs before the window
    // they cover (popups are never active, and a menu need not lie inside its window).
    const QList<StackedWindow>& stack = windowStack();
    for (int index = 0; index < stack.size(); ++index) {
        const StackedWindow& stacked = stack[index];
        if (stacked.processIdentifier != app.processIdentifier ||
            !QRectF(stacked.rootGeometry).contains(rootPoint))
            continue;
        if (stacked.overrideRedirect)
            return elementInPopup(app, stacked, rootPoint);
        const auto window = std::find_if(windows.cbegin(), windows.cend(), [index](const auto& candidate) {
            return candidate.stackIndex == index;
        });
        if (window != windows.cend())
            return hitTest(window->element, rootPoint);
    }

    // Windows the window system does not place: those under the point, the active one first.
    QList<AccessibilityElement> candidates;
    for (const StackedAccessibleWindow& window : windows) {
        if (window.stackIndex >= 0)
            continue;
        auto& candidate = static_cast<Element&>(*window.element);
        const auto frame = rootFrame(candidate);
        if (!frame || !frame->contains(rootPoint))
            continue;
        if (states(candidate).contains(QStringLiteral("active")))
            candidates.prepend(window.element);
        else
            candidates.append(window.element);
    }
    if (candidates.isEmpty())
        return nullptr;
    return hitTest(candidates.first(), rootPoint);
}

AccessibilityElement AtspiAccessibilityReader::hitTest(const AccessibilityElement& window,
                                                       QPointF rootPoint) {
    const Element& top = static_cast<const Element&>(*window);
    if (top.windowRelative && !top.windowOrigin)
        return nullptr;
    // Window-relative toolkits answer window-relative points, and scaling ones in their own units.
    const QPointF asked = (top.windowRelative ? rootPoint - *top.windowOrigin : rootPoint) / top.scale;
    const int x = static_cast<int>(std::floor(asked.x()));
    const int y = static_cast<int>(std::floor(asked.y()));

    AccessibilityElement current = window;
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
        current = wrapBeside(hit, element);
    }
    return current;
}

const AtspiAccessibilityReader::PopupContents&
AtspiAccessibilityReader::popupContents(const QList<StackedAccessibleWindow>& windows,
                                        const StackedWindow& popup) {
    if (const auto known = m_popups.constFind(popup.window); known != m_popups.cend())
        return **known;
    const QRectF area =
        QRectF(popup.rootGeometry).adjusted(-popupTolerance, -popupTolerance, popupTolerance, popupTolerance);
    // The tree places such a popup's menu elsewhere (a GTK 3 or Qt menu hangs below its menu bar
    // item): look through what is on screen for the menus' elements that lie inside it. Only menus
    // count, not the controls of the window underneath.
    auto contents = std::make_shared<PopupContents>();
    int visits = 0;
    std::function<void(const AccessibilityElement&, const AccessibilityElement&, int, bool)> search =
        [&](const AccessibilityElement& handle, const AccessibilityElement& parentMenu, int depth,
            bool inMenu) {
            if (visits >= popupSearchVisits || depth > popupSearchDepth)
                return;
            ++visits;
            auto& element = static_cast<Element&>(*handle);
            const bool isMenu = isMenuContainer(roleName(element));
            inMenu = inMenu || isMenu;
            if (const auto frame = rootFrame(element);
                inMenu && frame && frame->width() > 0 && frame->height() > 0 && area.contains(*frame)) {
                contents->inside.append({handle, *frame});
                // The innermost menu with an item here is the one this popup shows.
                if (parentMenu && !contents->menu)
                    contents->menu = parentMenu;
            }
            for (const AccessibilityElement& child : children(element, 0, popupSearchVisits - visits))
                search(child, isMenu ? handle : nullptr, depth + 1, inMenu);
        };
    for (const StackedAccessibleWindow& window : windows) {
        if (window.stackIndex >= 0)
            search(window.element, nullptr, 0, false);
    }
    return **m_popups.insert(popup.window, contents);
}

AccessibilityElement AtspiAccessibilityReader::elementInPopup(Element& application,
                                                              const StackedWindow& popup, QPointF rootPoint) {
    const PopupContents& contents = popupContents(stackedWindows(application), popup);
    // The smallest element holding the point; of equal ones the deepest.
    AccessibilityElement best;
    qreal bestArea = 0;
    for (const auto& [element, frame] : contents.inside) {
        const qreal elementArea = frame.width() * frame.height();
        if (frame.contains(rootPoint) && (!best || elementArea <= bestArea)) {
            best = element;
            bestArea = elementArea;
        }
    }
    return best;
}
