#pragma once

#include <QFrame>

namespace share_widgets {

// A card filled with the surface colour, with a hairline border, 14 px corners and 14 px
// of padding; its layout is a QVBoxLayout.
class Card : public QFrame {
    Q_OBJECT
public:
    explicit Card(QWidget* parent = nullptr, int padding = 14);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace share_widgets
