#pragma once

#include "platform/AccessibilityReader.h"

#include <QSet>
#include <QString>
#include <QStringList>

// Answers the attributes an element's kind is described from (subrole, value, selected, enabled) out
// of what the peer read of an AT-SPI element, through the project's vocabulary, as the helper's reader
// maps them; so that the peer's kinds come from the project's own kind description.
class KindContextReader final : public AccessibilityReader {
public:
    KindContextReader(QString atspiRole, QSet<QString> states, QStringList actions);

    AccessibilityElement element() const { return m_element; }

    AccessibilityElement applicationElement(qint64) override { return nullptr; }
    void setMessagingTimeout(const AccessibilityElement&, double) override {}
    AccessibilityValue attributeValue(const AccessibilityElement& element, const QString& attribute) override;
    QList<AccessibilityElement> attributeValues(const AccessibilityElement&, const QString&, int,
                                                int) override {
        return {};
    }
    bool setAttributeValue(const AccessibilityElement&, const QString&, bool) override { return false; }
    std::optional<QStringList> actionNames(const AccessibilityElement&) override { return std::nullopt; }
    AccessibilityElement elementAtPosition(const AccessibilityElement&, QPointF) override { return nullptr; }

private:
    QString m_atspiRole;
    QSet<QString> m_states;
    QStringList m_actions;
    AccessibilityElement m_element;
};
