/*
 * Declares a fixed-policy widget with one size, from which its font, glyph and total extent are
 * worked out.
 */
#pragma once

#include "ui/style.h"

#include <QWidget>

namespace ui {

class Logo : public QWidget {
    Q_OBJECT
public:
    explicit Logo(int size = 22, QWidget* parent = nullptr, const LogoStyle& s = st::logo);
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    [[nodiscard]] QFont nameFont() const;
    const LogoStyle& m_st;
    int m_size;
};

} // namespace ui
