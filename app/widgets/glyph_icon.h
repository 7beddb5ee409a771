#pragma once

#include "format.h"
#include "ui/style.h"

#include <QColor>
#include <QWidget>
#include <functional>

namespace ui {

// A glyph painted in a colour, as the leading icon of a settings row.
class GlyphIcon : public QWidget {
    Q_OBJECT
public:
    GlyphIcon(util::Glyph glyph, std::function<QColor()> color, int px = 18,
              QWidget* parent = nullptr, const GlyphIconStyle& s = st::glyphIcon);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    util::Glyph m_glyph;
    std::function<QColor()> m_color;
    int m_px;
};

} // namespace ui
