/*
 * Declares a text badge that takes its text, colour, font and style at construction and offers no
 * setters for them.
 */
#pragma once

#include "ui/style.h"

#include <QColor>
#include <QFont>
#include <QWidget>

namespace ui {

// A small pill: text in `color` on the same colour at `fillAlpha`.
class Pill : public QWidget {
    Q_OBJECT
public:
    Pill(const QString& text, QColor color, qreal fillAlpha = 0.14, qreal px = type::badge.px,
         int weight = type::badge.weight, QWidget* parent = nullptr,
         const PillStyle& s = st::pill);
    [[nodiscard]] QString text() const { return m_text; }
    [[nodiscard]] QColor color() const { return m_color; }
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // A reference, not a copy: a style passed in must outlive the pill, because sizeHint reads it
    // again whenever a layout asks.
    const PillStyle& m_st;
    QString m_text;
    QColor m_color;
    qreal m_alpha;
    QFont m_font;
};

} // namespace ui
