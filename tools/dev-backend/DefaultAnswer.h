#pragma once

#include <QList>
#include <QString>

// The local backend's own answer when no reply is scripted: it reads the clickable-element section of
// the prompt and points at the element whose name shares the most words with the question, or answers
// that it found nothing.
namespace DefaultAnswer {

struct PromptElement {
    QString name;
    QString kind;
    int x = 0;
    int y = 0;
};

// The elements listed after the line "clickable elements read from the app on …".
QList<PromptElement> elementsInPrompt(const QString& prompt);
// The prompt before the element section, without the language instruction.
QString questionInPrompt(const QString& prompt);
QString answer(const QString& prompt);

} // namespace DefaultAnswer
