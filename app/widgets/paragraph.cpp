/*
 * Breaks text into lines and draws them, using one routine for measuring and painting.
 * heightForWidth runs layOut just to count lines, and paintEvent runs it again to draw them; both
 * take the width from lineWidthFor and the spacing from lineSpacing, so the height given to the
 * layout matches what is painted. Setters that change this measurement call updateGeometry as well
 * as update.
 */
#include "widgets/paragraph.h"

#include <QPainter>
#include <QTextLayout>
#include <cmath>

using namespace Qt::StringLiterals;

namespace ui {

Paragraph::Paragraph(const QString& text, qreal px, int weight, Role role, QWidget* parent)
    : Paragraph(text, TextStyle{px, weight}, role, parent) {}

Paragraph::Paragraph(const QString& text, const TextStyle& type, Role role, QWidget* parent)
    : QWidget(parent), m_text(text), m_role(role) {
    setFont(type.font());
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void Paragraph::setText(const QString& text) {
    m_text = text;
    updateGeometry();
    update();
}

void Paragraph::setLineHeight(qreal factor) {
    m_lineHeight = factor;
    updateGeometry();
    update();
}

void Paragraph::setMaxLineWidth(int px) {
    m_maxLineWidth = px;
    updateGeometry();
    update();
}

void Paragraph::setAlignment(Qt::Alignment alignment) {
    m_alignment = alignment;
    // Alignment moves lines sideways without changing where they break, so the geometry stays
    // valid and a repaint is enough.
    update();
}

int Paragraph::lineWidthFor(int width) const {
    // Never below 1, so the text is always laid out at a positive width, even before the widget
    // has one.
    return qMax(1, qMin(width, m_maxLineWidth));
}

qreal Paragraph::lineSpacing() const {
    // The theme sets sizes in points at 96 dpi: px = pt / 0.75.
    return qMax<qreal>(QFontMetricsF(font()).height(), font().pointSizeF() / 0.75 * m_lineHeight);
}

namespace {
// Lays `text` out paragraph by paragraph at `lineWidth`, calls `place` with every line and
// its number, and returns the number of lines (an empty paragraph takes one).
template <typename Place>
int layOut(const QString& text, const QFont& font, qreal lineWidth, Place place) {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    int index = 0;
    // QTextLayout does not break lines at '\n', so each paragraph gets a layout of its own while
    // `index` runs on across them.
    for (const QString& part : text.split(u'\n')) {
        QTextLayout layout(part, font);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
            line.setLineWidth(lineWidth);
        layout.endLayout();
        for (int i = 0; i < layout.lineCount(); ++i) {
            QTextLine line = layout.lineAt(i);
            place(line, index++);
        }
        // Keeps the height of a blank paragraph if its layout made no line: "a\n\nb" takes three
        // lines.
        if (layout.lineCount() == 0) ++index;
    }
    return index;
}
} // namespace

int Paragraph::heightForWidth(int width) const {
    // Without this, split would return one empty paragraph and an empty text would take up a line.
    if (m_text.isEmpty()) return 0;
    const int lines = layOut(m_text, font(), lineWidthFor(width), [](QTextLine&, int) {});
    return static_cast<int>(std::ceil(lines * lineSpacing()));
}

QSize Paragraph::sizeHint() const {
    const QFontMetrics fm(font());
    int natural = 0;
    // The widest paragraph unwrapped, plus a pixel to spare in case the rounded advance is a
    // little less than the text needs and its last word would wrap.
    for (const QString& part : m_text.split(u'\n'))
        natural = qMax(natural, fm.horizontalAdvance(part) + 1);
    const int w = qMin(natural, m_maxLineWidth);
    return {w, heightForWidth(w)};
}

QSize Paragraph::minimumSizeHint() const {
    // Any width will do: the text wraps, and the layout asks for the height it then needs.
    const int w = QFontMetrics(font()).horizontalAdvance(u"WWW"_s);
    return {w, heightForWidth(w)};
}

void Paragraph::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(color(m_role));
    const qreal spacing = lineSpacing();
    const int lineWidth = lineWidthFor(width());
    const qreal lineHeight = QFontMetricsF(font()).height();
    qreal left = 0;
    if (m_alignment & Qt::AlignHCenter)
        left = (width() - lineWidth) / 2.0;
    else if (m_alignment & Qt::AlignRight)
        left = width() - lineWidth;
    (void)layOut(m_text, font(), lineWidth, [&](QTextLine& line, int i) {
        qreal x = left;
        if (m_alignment & Qt::AlignHCenter)
            x += (lineWidth - line.naturalTextWidth()) / 2.0;
        else if (m_alignment & Qt::AlignRight)
            x += lineWidth - line.naturalTextWidth();
        // Centres the font's height in the line spacing: 16 px in a spacing of 20 starts 2 px
        // down. draw() adds the line's own position, so that is taken off first.
        line.draw(&p, QPointF(x, i * spacing + (spacing - lineHeight) / 2.0) - line.position());
    });
}

} // namespace ui
