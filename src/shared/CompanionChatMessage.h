/*
 * Carries chat text as plain data; two factories fix the sender and give each message a fresh id.
 */
#pragma once

#include <QString>
#include <QUuid>

// One line of the chat panel.
struct CompanionChatMessage {
    QUuid id = QUuid::createUuid();
    bool isFromUser = false;
    QString text;
    bool isErrorMessage = false;

    static CompanionChatMessage fromUser(const QString& text) {
        return {QUuid::createUuid(), true, text, false};
    }
    static CompanionChatMessage fromCompanion(const QString& text) {
        return {QUuid::createUuid(), false, text, false};
    }

    // Compares ids too, so two messages with equal text differ.
    friend bool operator==(const CompanionChatMessage&, const CompanionChatMessage&) = default;
};
