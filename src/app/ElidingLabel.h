#pragma once

#include <QLabel>

// A one-line label that can shorten its text with an ellipsis instead of growing: with an elide
// mode set it asks for little width, and the layout, not the text, decides how wide it is. The full
// text stays its text (and its accessible name).
class ElidingLabel : public QLabel {
    Q_OBJECT

public:
    explicit ElidingLabel(const QString& text = {}, QWidget* parent = nullptr);

    Qt::TextElideMode elideMode() const { return m_elideMode; }
    void setElideMode(Qt::TextElideMode mode);
    // The text as drawn at the current width.
    QString shownText() const;

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Qt::TextElideMode m_elideMode = Qt::ElideNone;
};
