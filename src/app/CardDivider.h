#pragma once

#include <QWidget>

// A one-point line between two rows of a card, as wide as the card's content.
class CardDivider : public QWidget {
    Q_OBJECT

public:
    explicit CardDivider(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
