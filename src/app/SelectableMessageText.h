#pragma once

#include <QTextEdit>

// A short message that the user may need to copy from, such as a sign-in address to open by hand: shown
// whole, wrapped wherever needed (inside a long address too), selectable with the mouse or the keyboard
// and copied with the usual keys or its context menu. No frame, background or scroll bars: it is as tall
// as its text at its width.
class SelectableMessageText : public QTextEdit {
    Q_OBJECT

public:
    explicit SelectableMessageText(Qt::Alignment alignment, QWidget* parent = nullptr);

    void setMessage(const QString& message);
    QString message() const { return toPlainText(); }
    void setTextColor(const QColor& color);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    Qt::Alignment m_alignment;
};
