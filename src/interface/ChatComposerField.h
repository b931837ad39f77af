#pragma once

#include <QColor>
#include <QPlainTextEdit>

// The composer's text field: no border or background of its own, growing with its text from one to
// five lines and scrolling beyond. Return submits; Shift+Return starts a new line; Escape asks to leave.
class ChatComposerField : public QPlainTextEdit {
    Q_OBJECT

public:
    static constexpr int minimumLines = 1;
    static constexpr int maximumLines = 5;
    static constexpr qreal fontSize = 15;

    explicit ChatComposerField(QWidget* parent = nullptr);

    void setColors(const QColor& text, const QColor& placeholder);
    // Replaces the text only when it differs, keeping the caret at the end.
    void setText(const QString& text);
    // The lines the text takes as laid out now, wrapped lines included.
    int visualLineCount() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void submitted();
    void exitCommand();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int heightForLines(int lines) const;
    void updateHeight();

    int m_lastHeight = 0;
};
