#pragma once

#include <QString>

// What a chat request is: a new question, or a walkthrough step continuing a server conversation.
class ChatRequestKind {
public:
    enum class Case { newQuestion, followUpStep };

    static ChatRequestKind newQuestion() { return ChatRequestKind(Case::newQuestion, {}); }
    static ChatRequestKind followUpStep(QString conversationIdentifier) {
        return ChatRequestKind(Case::followUpStep, std::move(conversationIdentifier));
    }

    Case kind() const { return m_case; }
    // Only for followUpStep.
    const QString& conversationIdentifier() const { return m_conversationIdentifier; }
    // "new_question" or "follow_up_step".
    QString wireValue() const {
        return m_case == Case::newQuestion ? QStringLiteral("new_question")
                                           : QStringLiteral("follow_up_step");
    }

    friend bool operator==(const ChatRequestKind&, const ChatRequestKind&) = default;

private:
    ChatRequestKind(Case kind, QString conversationIdentifier)
        : m_case(kind)
        , m_conversationIdentifier(std::move(conversationIdentifier)) {}

    Case m_case;
    QString m_conversationIdentifier;
};
