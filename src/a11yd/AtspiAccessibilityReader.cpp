/*
 * Answers questions in AX terms by asking applications over AT-SPI, with elements that keep what
 * was read of them. A request starts with beginRequest(), which sets the mapping and deadline and
 * drops what the last request read; applicationElement() then finds the application, and the
 * attribute methods work on the elements reached from it. The application's toolkit and version
 * decide how its elements are placed, and elements wrapped beside one another pass that on. Single
 * blocking calls go through BlockingCall, which sets the time-out and counts calls that got no
 * answer.
 */
#include "AtspiAccessibilityReader.h"

#include "AtspiAccessibilityReaderElement.h"
#include "AtspiBatchCalls.h"
#include "AtspiBusCalls.h"

#include "platform/AccessibilityVocabulary.h"
#include "platform/atspi/AtspiVocabulary.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

namespace {

// The time-out for listing applications and for a new application element, until
// setMessagingTimeout() changes that element's.
constexpr int defaultTimeoutMilliseconds = 250;
// Calls made before a request's deadline may take this much longer than it.
constexpr std::chrono::milliseconds answerMargin(100);

} // namespace

// Setting the time-out is part of construction, so the guard must exist before the libatspi call
// it is passed to. The time-out kept is the one in force, which may differ from the element's own
// because of the request's deadline.
AtspiAccessibilityReader::BlockingCall::BlockingCall(AtspiAccessibilityReader& reader, const Element& element)
    : m_reader(reader)
    , m_started(std::chrono::steady_clock::now())
    , m_timeoutMilliseconds(reader.useTimeoutOf(element)) {}

// The elapsed time is judged here, so a guard should end soon after its call: work done in between
// would count as waiting.
AtspiAccessibilityReader::BlockingCall::~BlockingCall() {
    if (unanswered())
        ++m_reader.m_unansweredReads;
}

bool AtspiAccessibilityReader::BlockingCall::unanswered() const {
    // Failing only once the whole time-out has passed, the call had no answer.
    return failed() && std::chrono::steady_clock::now() - m_started >=
                           std::chrono::milliseconds(m_timeoutMilliseconds) - std::chrono::milliseconds(2);
}

AtspiAccessibilityReader::AtspiAccessibilityReader(MinimizedWindowTest minimizedWindowTest,
                                                   WindowStack windowStack, bool sequential)
    : m_minimizedWindowTest(std::move(minimizedWindowTest))
    , m_windowStackSource(std::move(windowStack))
    , m_popupOwners(!sequential)
    , m_sequential(sequential) {}

// Clears what holds for one request only. The processes by bus name, the remembered trees and
// roles, and the applications without Collection stay, since later requests build on them.
void AtspiAccessibilityReader::beginRequest(const RootPointMapping& mapping,
                                            std::optional<Deadline> answerBy) {
    m_mapping = mapping;
    // The bus calls get the deadline plus the margin, while m_answerBy below keeps the deadline
    // itself. Without a deadline, any earlier one is lifted.
    AtspiBus::setAnswerDeadline(answerBy ? std::optional<Deadline>(*answerBy + answerMargin) : std::nullopt);
    m_windowStack.reset();
    m_popups.clear();
    m_popoverOrigins.clear();
    m_caches.clear();
    m_pendingCaches.clear();
    m_prefetched.clear();
    m_knownWindows.clear();
    m_windowsReadAhead.clear();
    m_readAtOnce.clear();
    m_answerBy = answerBy;
    m_boundsWaitEnds.reset();
}

// Takes over the caller's reference. The new element has the default placement; wrapBeside() is
// the one that carries placement over.
AccessibilityElement AtspiAccessibilityReader::wrap(AtspiAccessible* owned, int timeoutMilliseconds) const {
    if (!owned)
        return nullptr;
    return std::make_shared<Element>(owned, timeoutMilliseconds);
}

AccessibilityElement AtspiAccessibilityReader::wrapBeside(AtspiAccessible* owned,
                                                          const Element& relative) const {
    if (!owned)
        return nullptr;
    // The time-out is copied as it is now, so changing the relative's later does not reach this
    // element. What was read of the relative, such as its name, is not carried over.
    auto element = std::make_shared<Element>(owned, relative.timeoutMilliseconds);
    element->windowRelative = relative.windowRelative;
    element->windowOrigin = relative.windowOrigin;
    element->visibleCounts = relative.visibleCounts;
    element->scale = relative.scale;
    element->shift = relative.shift;
    element->reanchorsChildren = relative.reanchorsChildren;
    element->popoversByRelation = relative.popoversByRelation;
    return element;
}

// The time-out is one setting for all of libatspi, not one per element, so it has to be set again
// before each call made for an element.
int AtspiAccessibilityReader::useTimeoutOf(const Element& element) {
    const int timeout = AtspiBus::timeoutWithin(element.timeoutMilliseconds);
    // No start-up allowance: libatspi would otherwise wait up to 15 s for an application it met lately.
    atspi_set_timeout(timeout, -1);
    return timeout;
}

// Returns null when no application on the bus belongs to the process. The batched way asks for the
// applications together; the loop below it runs in sequential mode, or when the batched listing
// gave no answer.
AccessibilityElement AtspiAccessibilityReader::applicationElement(qint64 processIdentifier) {
    if (processIdentifier <= 0)
        return nullptr;
    // A new request: popovers may have come and gone since the last.
    m_popupOwners.clear();
    atspi_set_timeout(defaultTimeoutMilliseconds, -1);
    const GObjectPtr<AtspiAccessible> desktop(atspi_get_desktop(0));
    if (!desktop)
        return nullptr;
    if (!m_sequential) {
        if (auto listed = AtspiBatchCalls::children(desktop.get(), defaultTimeoutMilliseconds)) {
            // This list owns the references; the plain pointers collected in unknown stay valid
            // only as long as it does.
            AtspiAccessibleList applications = std::move(*listed);
            // A bus name belongs to one connection for its whole life: its process is asked once.
            QList<AtspiAccessible*> unknown;
            for (const GObjectPtr<AtspiAccessible>& application : applications) {
                if (!m_processesByBusName.contains(busNameOf(application.get())))
                    unknown.append(application.get());
            }
            const QList<std::optional<qint64>> processes =
                AtspiBatchCalls::processIdentifiers(unknown, defaultTimeoutMilliseconds);
            QSet<QString> present;
            for (const GObjectPtr<AtspiAccessible>& application : applications)
                present.insert(busNameOf(application.get()));
            // Forgetting comes after the unknown names are collected and before the new answers
            // are stored, so the map ends up with present applications only.
            forgetApplicationsBut(present);
            for (qsizetype i = 0; i < unknown.size(); ++i) {
                // A process that could not be learned is not stored, so the next request asks for
                // it again instead of remembering a failure.
                if (processes[i])
                    m_processesByBusName.insert(busNameOf(unknown[i]), *processes[i]);
            }
            for (GObjectPtr<AtspiAccessible>& application : applications) {
                // The default of -1 can never match, because identifiers of zero or less were
                // turned away at the top.
                if (m_processesByBusName.value(busNameOf(application.get()), -1) == processIdentifier)
                    return applicationElementOf(application.release(), processIdentifier);
            }
            // A listing that was answered is final: the slower loop is not tried for a process
            // missing from it.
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
        // An application that fails to tell its process is passed over, so one broken client does
        // not end the search.
        if (processError.failed() || static_cast<qint64>(owner) != processIdentifier)
            continue;
        return applicationElementOf(application.release(), processIdentifier);
    }
    return nullptr;
}

// Takes over the reference and asks for the toolkit once, here, so that the elements below can
// inherit the answers.
AccessibilityElement AtspiAccessibilityReader::applicationElementOf(AtspiAccessible* owned,
                                                                    qint64 processIdentifier) {
    auto element = std::make_shared<Element>(owned, defaultTimeoutMilliseconds);
    element->processIdentifier = processIdentifier;
    QString toolkit;
    QString version;
    {
        // The block ends the guard right after its call, so the time of the version call is not
        // added to this one.
        BlockingCall toolkitError(*this, *element);
        toolkit =
            takeString(atspi_accessible_get_toolkit_name(element->accessible.get(), toolkitError.out()));
    }
    {
        BlockingCall versionError(*this, *element);
        version =
            takeString(atspi_accessible_get_toolkit_version(element->accessible.get(), versionError.out()));
    }
    const bool gtk = toolkit.compare(QLatin1String("GTK"), Qt::CaseInsensitive) == 0;
    // "4.12.3" gives 4 and "3.24.38" gives 3; text that is no number gives 0, which turns on
    // neither GTK rule.
    const int major = version.section(QLatin1Char('.'), 0, 0).toInt();
    element->windowRelative = gtk && major >= 4;
    element->popoversByRelation = gtk && major == 3;
    element->reanchorsChildren = isLibreOffice(processIdentifier);
    return element;
}

void AtspiAccessibilityReader::setMessagingTimeout(const AccessibilityElement& element, double seconds) {
    if (!element)
        return;
    // Seconds become whole milliseconds, 0.25 giving 250. The minimum of 1 keeps tiny values from
    // rounding to 0.
    static_cast<Element&>(*element).timeoutMilliseconds =
        std::max(1, static_cast<int>(std::lround(seconds * 1000)));
}

// An empty value stands for an attribute that is unknown, does not apply or could not be read;
// callers cannot tell these apart. The handle must be an element of this reader, since the cast is
// unchecked.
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
        // Actions cost a further question to the application, so they are read just for roles
        // whose subrole depends on them. If they cannot be read, the subrole is chosen as if there
        // were none.
        if (AtspiVocabulary::subroleDependsOnActions(role))
            actions = rawActionNames(element).value_or(QStringList());
        if (auto subrole = AtspiVocabulary::axSubrole(role, actions))
            return *subrole;
        return {};
    }
    if (attribute == AX::title || attribute == AX::description) {
        // A reference to the element's own field, so storing the text below saves the next call.
        std::optional<QString>& known = attribute == AX::title ? element.name : element.description;
        if (!known) {
            BlockingCall error(*this, element);
            QString read =
                takeString(attribute == AX::title
                               ? atspi_accessible_get_name(element.accessible.get(), error.out())
                               : atspi_accessible_get_description(element.accessible.get(), error.out()));
            // A failed read leaves the field unset, so a later question asks the application
            // again.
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
        // Dereferenced unchecked: the vocabulary must have an answer for this attribute whatever
        // the states are.
        return *AtspiVocabulary::axBooleanAttribute(attribute, states(element));
    }
    if (attribute == AX::position || attribute == AX::size) {
        // Position and size both come from the whole frame, so an element without a known frame
        // has neither. The mapping turns root coordinates into the request's points.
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
            // The popup test comes first, which also saves reading the states of a menu that could
            // not be chosen anyway.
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

// Serves a slice of a list, for children and an application's windows; other attributes give an
// empty list.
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
        // A negative index starts at 0, and the slice ends with the list: from 4 windows, index 2
        // and a maximum of 3 give the last two.
        for (qsizetype i = std::max(index, 0); i < stacked.size() && windows.size() < maximumCount; ++i)
            windows.append(stacked[i].element);
        return windows;
    }
    return {};
}

// Refuses everything but switching the full tree on; setting the attribute to false returns false
// and asks the application nothing.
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
    BlockingCall relationError(*this, element);
    const AtspiRelationsPtr relations(
        atspi_accessible_get_relation_set(element.accessible.get(), relationError.out()));
    BlockingCall attributeError(*this, element);
    const GHashTablePtr attributes(
        atspi_accessible_get_attributes(element.accessible.get(), attributeError.out()));
    // One answer is enough, as either question shows that the application was reached. The
    // contents of both replies are dropped.
    return !relationError.failed() || !attributeError.failed();
}

// Keeps the difference between no answer, which is nullopt, and an element without actions, which
// is an empty list.
std::optional<QStringList> AtspiAccessibilityReader::actionNames(const AccessibilityElement& handle) {
    if (!handle)
        return std::nullopt;
    const auto raw = rawActionNames(static_cast<Element&>(*handle));
    if (!raw)
        return std::nullopt;
    QStringList names;
    // One name for each raw action in the same order, so positions in the two lists correspond.
    for (const QString& name : *raw)
        names.append(AtspiVocabulary::axActionName(name));
    return names;
}
