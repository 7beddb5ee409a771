/*
 * Custom-painted widgets and the paint helpers they share. Colours are looked up from the theme
 * during painting rather than stored, except where a caller passes one in, and glyphs go through
 * paintGlyph(). Setters store a value and request a repaint, adding updateGeometry() where the
 * wanted size depends on it. Measuring and painting share helpers such as layOut(), contentWidth()
 * and nameFont(), so a change to one side has to keep the other in step.
 */
#include "widgets/ui.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QStyleOptionButton>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <cmath>

using namespace Qt::StringLiterals;

namespace ui {

// Resolves the role at the moment of the call, so callers ask again at each paint instead of
// keeping the result.
QColor color(Role role) {
    const Tok& t = Tok::of();
    switch (role) {
    case Role::Foreground:
        return t.foreground;
    case Role::Muted:
        return t.muted;
    case Role::Accent:
        return theme::accent();
    case Role::Danger:
        return theme::error();
    case Role::OnAccent:
        return theme::active().onAccent;
    case Role::Background:
        return t.background;
    }
    // Reached only by a value outside the cases above. Leaving out a default lets compilers that
    // check enum switches point out a role added without a colour.
    return t.foreground;
}

// The glyph is a character of the icon font, so `px` is a font size and `box` only decides where
// it is centred. Saving the painter keeps the caller's pen and font intact.
void paintGlyph(QPainter& p, const QRectF& box, util::Glyph glyph, const QColor& c, qreal px) {
    p.save();
    p.setPen(c);
    p.setFont(theme::iconFont(px));
    p.drawText(box, Qt::AlignCenter, theme::glyph(glyph));
    p.restore();
}

// Uses one colour twice: thinned to the style's tint for the rounded ground, then at its given
// strength for the glyph on top.
void paintTile(QPainter& p, const QRectF& box, util::Glyph glyph, const QColor& color,
               qreal glyphPx, const FileIconStyle& s) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(theme::withAlpha(color, s.tint));
    p.drawRoundedRect(box, s.radius, s.radius);
    p.restore();
    paintGlyph(p, box, glyph, color, glyphPx);
}

void paintFileIcon(QPainter& p, const QPointF& topLeft, const QString& name, bool isFolder,
                   int iconPx, const FileIconStyle& s) {
    const util::FileVisual v = util::fileVisual(name, isFolder);
    // The padding is the total for both sides: a 24 px icon with a padding of 16 gives a 40 px
    // tile, with 8 px around the icon.
    const qreal side = iconPx + s.padding;
    // fromRgba() also reads the alpha bits, so the visual's colour has to carry its own opacity;
    // with alpha 0 the glyph would be invisible.
    paintTile(p, QRectF(topLeft, QSizeF(side, side)), v.glyph, QColor::fromRgba(v.color), iconPx, s);
}

// --- Text ---

Text::Text(const QString& text, qreal px, int weight, Role role, QWidget* parent)
    : Text(text, TextStyle{px, weight}, role, parent) {}

Text::Text(const QString& text, const TextStyle& type, Role role, QWidget* parent)
    : QLabel(text, parent), m_role(role) {
    setFont(type.font());
    // Keeps QLabel from detecting markup, so a text containing tags is shown letter by letter.
    setTextFormat(Qt::PlainText);
}

void Text::setRole(Role role) {
    m_role = role;
    // A repaint is enough, since paintEvent() compares the palette with the new role's colour.
    update();
}

void Text::setElided(bool elided, Qt::TextElideMode mode) {
    // TopBar::relayout() calls this on every rebuild; the early return spares the layout a
    // needless pass.
    if (m_elided == elided && m_elideMode == mode) return;
    m_elided = elided;
    m_elideMode = mode;
    updateGeometry();
    update();
}

QSize Text::minimumSizeHint() const {
    if (!m_elided) return QLabel::minimumSizeHint();
    // Room for an ellipsis and a letter or two; the rest is cut.
    const QFontMetrics fm(font());
    // Only the minimum shrinks. The size hint stays QLabel's, so the label still asks for its full
    // width where there is room.
    return {fm.horizontalAdvance(u"W…"_s), QLabel::minimumSizeHint().height()};
}

void Text::paintEvent(QPaintEvent* event) {
    // The palette is set at paint time, so the colour always matches the theme in effect.
    QPalette pal = palette();
    const QColor c = color(m_role);
    // Setting a palette sends a change event and schedules another repaint, so it happens only
    // when the colour really differs.
    if (pal.color(QPalette::WindowText) != c) {
        pal.setColor(QPalette::WindowText, c);
        pal.setColor(QPalette::Text, c);
        setPalette(pal);
    }
    const QRect box = contentsRect();
    const QFontMetrics fm(font());
    // An exact fit is drawn whole: a 120 px text in a 120 px box goes to QLabel, while in 119 px
    // it is cut.
    if (!m_elided || fm.horizontalAdvance(text()) <= box.width()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter p(this);
    p.setPen(c);
    p.setFont(font());
    // Only the horizontal part of the label's alignment is kept; a cut line is always centred
    // vertically.
    p.drawText(box, Qt::AlignVCenter | (alignment() & Qt::AlignHorizontal_Mask),
               fm.elidedText(text(), m_elideMode, box.width()));
}

// --- Paragraph ---

Paragraph::Paragraph(const QString& text, qreal px, int weight, Role role, QWidget* parent)
    : Paragraph(text, TextStyle{px, weight}, role, parent) {}

Paragraph::Paragraph(const QString& text, const TextStyle& type, Role role, QWidget* parent)
    : QWidget(parent), m_text(text), m_role(role) {
    setFont(type.font());
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without this flag layouts would not ask heightForWidth(), and a text that wraps to more
    // lines would not get the height it needs.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void Paragraph::setText(const QString& text) {
    m_text = text;
    updateGeometry();
    update();
}

// The factor applies to the font's pixel size, not to its natural line height, which stays the
// lower limit in lineSpacing().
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
    // Alignment moves lines sideways without changing where they wrap, so no new layout is needed.
    update();
}

int Paragraph::lineWidthFor(int width) const {
    // Caps the line at the maximum and keeps it at 1 px or more. With a maximum of 280, a width of
    // 400 gives 280 and a width of 0 gives 1.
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
    // Breaks between words where possible, but inside a word that is wider than the line, so a
    // long unbroken name can't run out of the widget.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    int index = 0;
    for (const QString& part : text.split(u'\n')) {
        QTextLayout layout(part, font);
        layout.setTextOption(option);
        layout.beginLayout();
        // Each line needs its width before the next is created: the width decides how much text
        // the line takes and so where the following one starts.
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
            line.setLineWidth(lineWidth);
        layout.endLayout();
        for (int i = 0; i < layout.lineCount(); ++i) {
            QTextLine line = layout.lineAt(i);
            // The number runs on across paragraphs, so `place` can turn it directly into a
            // vertical position.
            place(line, index++);
        }
        // Keeps an empty part counted as one line even if the layout made none: "a\n\nb" comes to
        // 3 lines.
        if (layout.lineCount() == 0) ++index;
    }
    return index;
}
} // namespace

int Paragraph::heightForWidth(int width) const {
    // Needed because splitting an empty string still yields one part, which would count as a line.
    if (m_text.isEmpty()) return 0;
    // Counts lines with the same width and spacing that paintEvent() uses; the empty callback
    // means nothing is drawn.
    const int lines = layOut(m_text, font(), lineWidthFor(width), [](QTextLine&, int) {});
    // Rounded up so the last line isn't clipped: 3 lines at 19.5 px make 58.5, which becomes 59.
    return static_cast<int>(std::ceil(lines * lineSpacing()));
}

QSize Paragraph::sizeHint() const {
    const QFontMetrics fm(font());
    int natural = 0;
    // The widest paragraph sets the natural width. The extra pixel absorbs rounding, so a text
    // given exactly this width does not wrap.
    for (const QString& part : m_text.split(u'\n'))
        natural = qMax(natural, fm.horizontalAdvance(part) + 1);
    // Paragraphs measuring 120 and 200 px give a natural width of 201; with a maximum of 160 the
    // hint is 160 wide and tall enough for the wrapped lines.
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
        line.draw(&p, QPointF(x, i * spacing + (spacing - lineHeight) / 2.0) - line.position());
    });
}

// --- IconButton ---

IconButton::IconButton(util::Glyph glyph, const QString& tooltip, QWidget* parent,
                       const IconButtonStyle& s)
    : QAbstractButton(parent), m_st(s), m_glyph(glyph) {
    setCursor(Qt::PointingHandCursor);
    // Focus comes by keyboard only. A click doesn't leave focus behind, which would keep the wash
    // painted after the pointer has gone.
    setFocusPolicy(Qt::TabFocus);
    if (!tooltip.isEmpty()) {
        setToolTip(tooltip);
        // The button shows no text, so the tooltip also gives screen readers its name.
        setAccessibleName(tooltip);
    }
    setFixedSize(m_st.size, m_st.size);
}

void IconButton::setGlyph(util::Glyph glyph) {
    m_glyph = glyph;
    update();
}

void IconButton::setRole(Role role) {
    m_role = role;
    update();
}

void IconButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A white icon sits on the viewers' black (or on the accent) whatever the theme: its
    // disc comes from the dark tokens, not from the light theme's near-white ones.
    const theme::Theme& t = theme::active();
    const bool onViewer = m_role == Role::OnAccent;
    // Hover, press and keyboard focus share one disc. Press is tested first, so it wins while the
    // pointer is also over the button.
    if (m_hover || isDown() || hasFocus()) {
        p.setPen(Qt::NoPen);
        if (isDown())
            p.setBrush(onViewer ? t.viewerPress : t.pressWash);
        else
            p.setBrush(onViewer ? t.viewerWash : t.hoverWash);
        const qreal in = m_st.washInset;
        p.drawEllipse(QRectF(rect()).adjusted(in, in, -in, -in));
    }
    QColor c = color(m_role);
    // Fades whatever colour the role gave, so a disabled button keeps its hue.
    if (!isEnabled()) c = theme::withAlpha(c, m_st.disabledAlpha);
    paintGlyph(p, rect(), m_glyph, c, m_st.glyph);
}

void IconButton::enterEvent(QEnterEvent*) {
    m_hover = true;
    update();
}

void IconButton::leaveEvent(QEvent*) {
    m_hover = false;
    update();
}

// --- Button ---

Button::Button(const QString& label, Variant variant, QWidget* parent, const ButtonStyle& s)
    : QPushButton(label, parent), m_st(s), m_variant(variant) {
    // Indexed by the numeric value of Variant, so the names must stay in the enum's order and a
    // new variant needs an entry here.
    static constexpr const char* names[] = {"filled", "outlined", "text", "danger"};
    // A dynamic property is something a Qt style sheet can select on, so the ground drawn by the
    // style can differ by variant.
    setProperty("variant", QString::fromLatin1(names[static_cast<int>(variant)]));
    setCursor(Qt::PointingHandCursor);
    // contentWidth() measures with font(), so the style's font has to be set on the widget and not
    // just on the painter.
    setFont(m_st.text.font());
}

void Button::setLeadingGlyph(std::optional<util::Glyph> g) {
    m_leading = g;
    updateGeometry();
    update();
}

void Button::setTrailingGlyph(std::optional<util::Glyph> g) {
    m_trailing = g;
    updateGeometry();
    update();
}

// Shared by sizeHint(), paintEvent() and placeSpinner(), so what is measured and what is drawn
// agree. A 60 px label with an 18 px leading glyph and a gap of 8 comes to 86.
int Button::contentWidth() const {
    int w = QFontMetrics(font()).horizontalAdvance(text());
    if (m_leading) w += qRound(m_st.leadingGlyph) + m_st.leadingGap;
    if (m_trailing) w += qRound(m_st.trailingGlyph) + m_st.trailingGap;
    return w;
}

QSize Button::sizeHint() const {
    // Padding counts on both sides: content of 86 with a padding of 24 asks for 134.
    return {contentWidth() + 2 * m_st.padding, m_st.height};
}

void Button::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QStyleOptionButton opt;
    initStyleOption(&opt);
    // With text and icon cleared, the style draws just the button's ground; the label and glyphs
    // are painted below in a colour chosen here.
    opt.text.clear();
    opt.icon = QIcon();
    style()->drawControl(QStyle::CE_PushButton, &opt, &p, this);

    const Tok& t = Tok::of(this);
    QColor fg;
    switch (m_variant) {
    case Variant::Filled:
        fg = isEnabled() ? t.background : t.muted;
        break;
    case Variant::Danger:
        fg = theme::active().onAccent;
        break;
    default:
        fg = isEnabled() ? t.foreground : t.muted;
        // A button on a page that stays dark in every theme (the viewers) names its ink.
        if (const QVariant ink = property("ink"); ink.isValid() && isEnabled())
            fg = ink.value<QColor>();
        break;
    }
    if (m_busy && !m_leading) return; // the spinner stands in for the label
    const QFontMetrics fm(font());
    const int textW = fm.horizontalAdvance(text());
    // Uses the full content width even while busy, so the label doesn't shift when the spinner
    // takes the glyph's place.
    int x = (width() - contentWidth()) / 2;
    p.setRenderHint(QPainter::Antialiasing);
    if (m_leading) {
        if (!m_busy)
            paintGlyph(p, QRectF(x, 0, m_st.leadingGlyph, height()), *m_leading, fg,
                       m_st.leadingGlyph);
        // Advances whether or not the glyph was drawn, leaving its room free for the spinner.
        x += qRound(m_st.leadingGlyph) + m_st.leadingGap;
    }
    p.setPen(fg);
    p.setFont(font());
    p.drawText(QRect(x, 0, textW + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    x += textW + m_st.trailingGap;
    if (m_trailing)
        paintGlyph(p, QRectF(x, 0, m_st.trailingGlyph, height()), *m_trailing, fg,
                   m_st.trailingGlyph);
}

void Button::setBusy(bool busy) {
    if (busy == m_busy) return;
    m_busy = busy;
    // Created on first use and then only shown or hidden. Being a child, it is deleted with the
    // button.
    if (busy && !m_spinner) m_spinner = new Spinner(this, m_st.spinner, Role::Muted);
    // Visibility also drives the animation, through the spinner's show and hide events.
    if (m_spinner) m_spinner->setVisible(busy);
    placeSpinner();
    update();
}

void Button::resizeEvent(QResizeEvent* event) {
    QPushButton::resizeEvent(event);
    placeSpinner();
}

void Button::placeSpinner() {
    if (!m_spinner) return;
    const QSize s = m_spinner->sizeHint();
    // With a leading glyph the centre follows the content: width 134, content 86 and an 18 px
    // glyph give 24 + 9 = 33. Otherwise it is the middle of the button.
    int centreX = width() / 2;
    // In place of the leading glyph, centred where it would be.
    if (m_leading) centreX = (width() - contentWidth()) / 2 + qRound(m_st.leadingGlyph) / 2;
    m_spinner->setGeometry(centreX - s.width() / 2, (height() - s.height()) / 2, s.width(),
                           s.height());
}

// --- TopBar ---

TopBar::TopBar(QWidget* parent, const TopBarStyle& s)
    : QWidget(parent), m_st(s), m_layout(new QHBoxLayout(this)) {
    setFixedHeight(m_st.height);
    m_layout->setSpacing(m_st.spacing);
    relayout();
}

void TopBar::setLeading(QWidget* button) {
    // The old widget may be the sender of the signal being handled, so it is deleted later and not
    // on the spot. Passing the same widget again keeps it.
    if (m_leading && m_leading != button) m_leading->deleteLater();
    m_leading = button;
    relayout();
}

void TopBar::setTitle(QWidget* title) {
    if (m_title && m_title != title) m_title->deleteLater();
    m_title = title;
    relayout();
}

void TopBar::setActions(const QList<QWidget*>& actions) {
    // Only actions missing from the new list are dropped; those in both lists keep their state and
    // are just laid out again.
    for (QWidget* w : m_actions)
        if (!actions.contains(w)) w->deleteLater();
    m_actions = actions;
    relayout();
}

void TopBar::relayout() {
    // takeAt() hands over the layout item but not its widget, so this empties the row without
    // destroying the parts.
    while (m_layout->count() > 0)
        delete m_layout->takeAt(0);
    // The left margin depends on whether a leading widget is present, which is why it is set on
    // every rebuild. The bottom margin reserves the border's pixels.
    m_layout->setContentsMargins(m_leading ? m_st.leftWithLeading : m_st.left, 0, m_st.right,
                                 m_st.border);
    if (m_leading) {
        m_leading->setParent(this);
        m_layout->addWidget(m_leading);
        // Comes on top of the layout's regular spacing, setting the leading widget further apart.
        m_layout->addSpacing(m_st.spacing);
        m_leading->show();
    }
    if (m_title) {
        // A long title is cut with an ellipsis; it never widens the window.
        if (auto* text = qobject_cast<Text*>(m_title)) text->setElided(true);
        m_title->setParent(this);
        m_title->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        m_layout->addWidget(m_title, 1);
        m_title->show();
    } else {
        // Without a title something still has to take the spare width, or the actions would not be
        // pushed to the right.
        m_layout->addStretch(1);
    }
    for (QWidget* w : m_actions) {
        w->setParent(this);
        m_layout->addWidget(w);
        // A widget that gets a new parent is hidden by Qt, so it has to be shown explicitly.
        w->show();
    }
}

void TopBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const Tok& t = Tok::of(this);
    p.fillRect(rect(), t.background);
    p.fillRect(QRect(0, height() - m_st.border, width(), m_st.border), t.border);
}

// --- PageTitle ---

PageTitle::PageTitle(const QString& title, const QString& subtitle, QWidget* button,
                     QWidget* parent, const PageTitleStyle& s)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(s.margins);
    auto* col = new QVBoxLayout;
    col->setSpacing(s.spacing);
    auto* t = new Text(title, s.title);
    t->setObjectName(u"pageTitle"_s);
    t->setElided(true);
    col->addWidget(t);
    col->addWidget(new Text(subtitle, s.subtitle, Role::Muted));
    // The text column takes all the spare width, so the button keeps its own and the title is what
    // gets cut.
    row->addLayout(col, 1);
    if (button) row->addWidget(button, 0, Qt::AlignBottom);
}

// --- Panel ---

Panel::Panel(const QList<QWidget*>& rows, QWidget* header, QWidget* parent, const PanelStyle& s)
    : QWidget(parent), m_st(s), m_frame(new QWidget(this)), m_rows(new QVBoxLayout) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(m_st.inset, 0, m_st.inset, 0);
    outer->addLayout(m_rows);
    const int d = m_st.divider;
    // The rows stay one divider's width inside the edge, so they don't cover the outline drawn by
    // the panel behind them.
    m_rows->setContentsMargins(d, d, d, d);
    // The room between elements is where the dividers are painted.
    m_rows->setSpacing(d);
    m_frame->hide();
    if (header) {
        // paintEvent() looks for this mark on the first element to decide whether to fill a header
        // strip, so the header must be added before the rows.
        header->setProperty("panelHeader", true);
        m_rows->addWidget(header);
    }
    for (QWidget* r : rows)
        addRow(r);
}

void Panel::addRow(QWidget* row) {
    m_rows->addWidget(row);
}

// Reads the widgets back from the layout in top-to-bottom order, header included, so there is no
// second list to keep in step.
QList<QWidget*> Panel::elements() const {
    QList<QWidget*> out;
    for (int i = 0; i < m_rows->count(); ++i)
        if (QWidget* w = m_rows->itemAt(i)->widget()) out << w;
    return out;
}

void Panel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Tok& t = Tok::of(this);
    const int in = m_st.inset;
    const int d = m_st.divider;
    const QRectF column(in, 0, width() - 2 * in, height());
    // A pen is centred on its path, so the box shrinks by half the line: with a divider of 1 it
    // moves in 0.5 px and the line covers whole pixels.
    const QRectF box = column.adjusted(d / 2.0, d / 2.0, -d / 2.0, -d / 2.0);
    QPainterPath path;
    path.addRoundedRect(box, m_st.radius, m_st.radius);
    const QList<QWidget*> els = elements();
    // A header strip is filled; the fill is clipped to the rounded corners.
    if (!els.isEmpty() && els.first()->property("panelHeader").toBool()) {
        p.save();
        p.setClipPath(path);
        // QRect::bottom() is the last row inside the rectangle: a header at y 1 with height 40 has
        // bottom 40, so the fill is 41 high.
        p.fillRect(QRectF(in, 0, column.width(), els.first()->geometry().bottom() + 1), t.fill);
        p.restore();
    }
    // The outline comes after the header fill, which would otherwise paint over it.
    p.setPen(QPen(t.border, d));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    // Dividers lie on whole pixels and stay sharp without smoothing.
    p.setRenderHint(QPainter::Antialiasing, false);
    for (int i = 1; i < els.size(); ++i) {
        // Starts at the second element and paints in the gap above it: if that element begins at y
        // 42 and the divider is 1, the line is at 41.
        const int y = els.at(i)->geometry().top() - d;
        p.fillRect(QRect(in + d, y, width() - 2 * (in + d), d), t.border);
    }
}

// --- SectionLabel ---

SectionLabel::SectionLabel(const QString& caption, QWidget* parent, const SectionLabelStyle& s)
    : Text(caption.toUpper(), s.text, Role::Muted, parent) {
    // Text::paintEvent() measures and draws inside contentsRect(), so these margins move the
    // caption as well as enlarging the label.
    setContentsMargins(s.margins);
}

// --- FileIcon ---

FileIcon::FileIcon(const QString& name, bool isFolder, int iconPx, QWidget* parent,
                   const FileIconStyle& s)
    : QWidget(parent), m_st(s), m_name(name), m_folder(isFolder), m_px(iconPx) {
    setFixedSize(sizeHint());
}

void FileIcon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintFileIcon(p, QPointF(0, 0), m_name, m_folder, m_px, m_st);
}

// --- MenuRow ---

MenuRow::MenuRow(util::Glyph glyph, const QString& label, std::function<void()> action,
                 const QString& subtitle, bool danger, QWidget* parent, const MenuRowStyle& s)
    : QAbstractButton(parent), m_st(s), m_glyph(glyph), m_label(label), m_subtitle(subtitle),
      m_danger(danger), m_action(std::move(action)) {
    // Painting uses `m_label`; the base class gets the text too, so that text() and accessibility
    // tools can report it.
    setText(label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // clicked() covers both mouse and keyboard activation, so both go through trigger().
    connect(this, &QAbstractButton::clicked, this, &MenuRow::trigger);
}

void MenuRow::trigger() {
    // A row without an action does nothing, even when a runner is set.
    if (!m_action) return;
    // The runner receives the action instead of its result, which leaves it to decide when the
    // action runs.
    if (m_runner)
        m_runner(m_action);
    else
        m_action();
}

QSize MenuRow::sizeHint() const {
    // Only the presence of a subtitle decides the height, matching the two text layouts in
    // paintEvent().
    return {m_st.width, m_subtitle.isEmpty() ? m_st.height : m_st.heightWithSubtitle};
}

void MenuRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Tok& t = Tok::of(this);
    if (m_hover || isDown() || hasFocus()) {
        p.setPen(Qt::NoPen);
        p.setBrush(isDown() ? theme::active().pressWash : theme::active().hoverWash);
        const qreal ix = m_st.washInsetX, iy = m_st.washInsetY;
        p.drawRoundedRect(QRectF(rect()).adjusted(ix, iy, -ix, -iy), m_st.washRadius,
                          m_st.washRadius);
    }
    const QColor iconColor = m_danger ? theme::error() : t.muted;
    const QColor labelColor = m_danger ? theme::error() : t.foreground;
    paintGlyph(p, QRectF(m_st.iconLeft, 0, m_st.iconBox, height()), m_glyph, iconColor, m_st.icon);
    // Text starts after the icon column: 20 + 24 + 16 gives x = 60, and a 300 px row with 20 on
    // the right leaves 220 for it.
    const int x = m_st.iconLeft + m_st.iconBox + m_st.iconGap;
    const int w = width() - x - m_st.right;
    p.setPen(labelColor);
    p.setFont(m_st.label.font());
    // A lone label is centred in the full height; with a subtitle each text gets its own fixed
    // band from the style.
    if (m_subtitle.isEmpty()) {
        p.drawText(QRect(x, 0, w, height()), Qt::AlignVCenter | Qt::AlignLeft, m_label);
    } else {
        p.drawText(QRect(x, m_st.labelTop, w, m_st.labelHeight), Qt::AlignVCenter | Qt::AlignLeft,
                   m_label);
        p.setPen(t.muted);
        p.setFont(m_st.subtitle.font());
        p.drawText(QRect(x, m_st.subtitleTop, w, m_st.subtitleHeight),
                   Qt::AlignVCenter | Qt::AlignLeft, m_subtitle);
    }
}

void MenuRow::enterEvent(QEnterEvent*) {
    m_hover = true;
    update();
}

void MenuRow::leaveEvent(QEvent*) {
    m_hover = false;
    update();
}

// --- EmptyState ---

namespace {
class GlyphTile : public QWidget {
public:
    GlyphTile(util::Glyph g, const EmptyStateStyle& s, QWidget* parent = nullptr)
        : QWidget(parent), m_st(s), m_glyph(g) {
        setFixedSize(m_st.tile, m_st.tile);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const Tok& t = Tok::of(this);
        p.setPen(QPen(t.border, 1));
        p.setBrush(t.fill);
        // Half a pixel inside the widget, so the 1 px outline isn't clipped at the edges.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_st.tileRadius,
                          m_st.tileRadius);
        paintGlyph(p, rect(), m_glyph, t.muted, m_st.glyph);
    }

private:
    // Held by reference: the style passed to EmptyState must live as long as this tile.
    const EmptyStateStyle& m_st;
    util::Glyph m_glyph;
};
} // namespace

EmptyState::EmptyState(util::Glyph glyph, const QString& title, const QString& message,
                       QWidget* action, QWidget* parent, const EmptyStateStyle& s)
    : QWidget(parent), m_title(new Paragraph(title, s.title)),
      m_message(new Paragraph(message, s.message, Role::Muted)) {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(s.margins);
    // The gaps differ between parts, so each is added explicitly and the layout adds none of its
    // own.
    col->setSpacing(0);
    col->addWidget(new GlyphTile(glyph, s), 0, Qt::AlignHCenter);
    col->addSpacing(s.afterTile);
    // Both texts take the full width and centre their lines: a wrapped text laid out at its
    // preferred width would be given the height of fewer lines than it then needs.
    m_title->setAlignment(Qt::AlignHCenter);
    m_title->setObjectName(u"emptyTitle"_s);
    col->addWidget(m_title);
    col->addSpacing(s.afterTitle);
    m_message->setAlignment(Qt::AlignHCenter);
    m_message->setLineHeight(s.messageLineHeight);
    // Narrows the lines and not the widget, which still spans the full width and centres them
    // itself.
    m_message->setMaxLineWidth(s.messageWidth);
    m_message->setObjectName(u"emptyMessage"_s);
    col->addWidget(m_message);
    if (action) {
        col->addSpacing(s.beforeAction);
        col->addWidget(action, 0, Qt::AlignHCenter);
    }
    // Takes up the height left over, keeping the content together at the top.
    col->addStretch(1);
}

// --- Spinner ---

Spinner::Spinner(QWidget* parent, int diameter, Role role, const SpinnerStyle& s)
    : QWidget(parent), m_st(s), m_diameter(diameter), m_role(role),
      m_anim(new QVariantAnimation(this)) {
    m_anim->setStartValue(0.0);
    m_anim->setEndValue(360.0);
    m_anim->setDuration(m_st.periodMs);
    // -1 repeats without end; the animation stops only when hideEvent() stops it.
    m_anim->setLoopCount(-1);
    connect(m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_angle = v.toReal();
        update();
    });
    setMinimumSize(sizeHint());
}

// The animation is tied to visibility, so a hidden spinner causes no timer ticks or repaints.
void Spinner::showEvent(QShowEvent*) {
    m_anim->start();
}
void Spinner::hideEvent(QHideEvent*) {
    m_anim->stop();
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal stroke = this->stroke();
    // The stroke reaches half its width beyond the arc, so the box is smaller by one stroke: a
    // diameter of 24 with a stroke of 3 gives 21, and the ring measures 24 across.
    const qreal d = m_diameter - stroke;
    const QRectF box((width() - d) / 2, (height() - d) / 2, d, d);
    QPen pen(color(m_role), stroke);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    // drawArc() counts in sixteenths of a degree, anticlockwise from three o'clock. The minus sign
    // makes it turn clockwise: an angle of 90 starts at -1440, which is six o'clock.
    p.drawArc(box, static_cast<int>(-m_angle * 16), m_st.sweep * 16);
}

// The page is returned without a parent, so the caller has to place it in a layout, give it a
// parent or delete it.
QWidget* spinnerPage(int top) {
    auto* page = new QWidget;
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(0, top, 0, 0);
    col->addWidget(new Spinner, 0, Qt::AlignHCenter | Qt::AlignTop);
    col->addStretch(1);
    return page;
}

// --- Bar ---

Bar::Bar(std::optional<qreal> value, QColor c, QWidget* parent, const BarStyle& s)
    : QWidget(parent), m_st(s), m_value(value), m_color(std::move(c)),
      m_anim(new QVariantAnimation(this)) {
    setFixedHeight(m_st.height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_anim->setStartValue(0.0);
    m_anim->setEndValue(1.0);
    m_anim->setDuration(m_st.periodMs);
    m_anim->setLoopCount(-1);
    connect(m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_phase = v.toReal();
        update();
    });
    // Goes through the setter so that a bar created without a value starts its animation at once.
    setValue(value);
}

// No value means progress is unknown: the runner moves until a number arrives, which stops it.
void Bar::setValue(std::optional<qreal> value) {
    m_value = value;
    if (m_value)
        m_anim->stop();
    else
        m_anim->start();
    update();
}

void paintBar(QPainter& p, const QRectF& r, std::optional<qreal> value, qreal phase,
              const QColor& color, const BarStyle& s) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(theme::active().linearTrack);
    const qreal radius = s.radius;
    p.drawRoundedRect(r, radius, radius);
    p.setBrush(color);
    if (value) {
        // Values outside 0 to 1 are clamped, so the fill can't leave the track; 1.2 draws a full
        // bar.
        const qreal v = std::clamp(*value, 0.0, 1.0);
        if (v > 0) p.drawRoundedRect(QRectF(r.x(), r.y(), r.width() * v, r.height()), radius, radius);
    } else {
        // The runner travels from just outside the left edge to just outside the right. On a 200
        // px track with a fraction of 0.4 it is 80 wide, starting at -80 for phase 0, 60 for 0.5
        // and 200 for 1.
        const qreal w = r.width() * s.runnerFraction;
        // Hides the parts of the runner beyond the track; the restore below lifts the clip again.
        p.setClipRect(r);
        p.drawRoundedRect(QRectF(r.x() - w + (r.width() + w) * phase, r.y(), w, r.height()), radius,
                          radius);
    }
    p.restore();
}

void Bar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintBar(p, rect(), m_value, m_phase, m_color, m_st);
}

// --- Logo ---

Logo::Logo(int size, QWidget* parent, const LogoStyle& s) : QWidget(parent), m_st(s), m_size(size) {
    // The name is painted and not held in a label, so assistive tools need it set here.
    setAccessibleName(u"Pelloria"_s);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Size and letter spacing both scale with `m_size`. Measuring and painting both call this, so the
// text fits the width asked for.
QFont Logo::nameFont() const {
    return theme::font(m_st.textScale * m_size, m_st.weight, m_st.trackingScale * m_size);
}

QSize Logo::sizeHint() const {
    const QFontMetrics fm(nameFont());
    return {m_size + m_st.glyphExtra + m_st.gap + fm.horizontalAdvance(u"Pelloria"_s) + m_st.endRoom,
            qMax(m_size + m_st.verticalRoom, fm.height())};
}

void Logo::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Must match the glyph width used in sizeHint(), or the name would run past the room reserved
    // for it.
    const int g = m_size + m_st.glyphExtra;
    paintGlyph(p, QRectF(0, 0, g, height()), util::Glyph::Cloud, theme::accent(), g);
    p.setPen(Tok::of(this).foreground);
    p.setFont(nameFont());
    const int x = g + m_st.gap;
    p.drawText(QRect(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, u"Pelloria"_s);
}

} // namespace ui
