#include "KindContextReader.h"

#include "platform/AccessibilityVocabulary.h"
#include "platform/atspi/AtspiVocabulary.h"

KindContextReader::KindContextReader(QString atspiRole, QSet<QString> states, QStringList actions)
    : m_atspiRole(std::move(atspiRole))
    , m_states(std::move(states))
    , m_actions(std::move(actions))
    , m_element(std::make_shared<AccessibilityElementHandle>()) {}

AccessibilityValue KindContextReader::attributeValue(const AccessibilityElement& element,
                                                     const QString& attribute) {
    if (element != m_element)
        return {};
    if (attribute == AX::subrole) {
        if (auto subrole = AtspiVocabulary::axSubrole(m_atspiRole, m_actions))
            return *subrole;
        return {};
    }
    // Only a checkable role's value is a number; text values say nothing of the kind.
    if (attribute == AX::value) {
        if (const auto checked = AtspiVocabulary::axCheckedValue(m_atspiRole, m_states))
            return *checked;
        return {};
    }
    // The reader's open-menu rule concerns menu bar items only, which no kind asks about.
    if (attribute == AX::selected || attribute == AX::enabled) {
        if (const auto value = AtspiVocabulary::axBooleanAttribute(attribute, m_states))
            return *value;
    }
    return {};
}
