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
    return t.foreground;
}

void paintGlyph(QPainter& p, const QRectF& box, util::Glyph glyph, const QColor& c, qreal px) {
    p.save();
    p.setPen(c);
    p.setFont(theme::iconFont(px));
    p.drawText(box, Qt::AlignCenter, theme::glyph(glyph));
    p.restore();
}

void paintTile(QPainter& p, const QRectF& box, util::Glyph glyph, const QColor& color,
               qreal glyphPx) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(theme::withAlpha(color, 0.12));
    p.drawRoundedRect(box, 8, 8);
    p.restore();
    paintGlyph(p, box, glyph, color, glyphPx);
}

void paintFileIcon(QPainter& p, const QPointF& topLeft, const QString& name, bool isFolder,
                   int iconPx) {
    const util::FileVisual v = util::fileVisual(name, isFolder);
    const qreal side = iconPx + 18;
    paintTile(p, QRectF(topLeft, QSizeF(side, side)), v.glyph, QColor::fromRgba(v.color), iconPx);
}

// --- Text ---

Text::Text(const QString& text, qreal px, int weight, Role role, QWidget* parent)
    : QLabel(text, parent), m_role(role) {
    setFont(theme::font(px, weight));
    setTextFormat(Qt::PlainText);
}

void Text::setRole(Role role) {
    m_role = role;
    update();
}

void Text::setElided(bool elided, Qt::TextElideMode mode) {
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
    return {fm.horizontalAdvance(u"W…"_s), QLabel::minimumSizeHint().height()};
}

void Text::paintEvent(QPaintEvent* event) {
    // The palette is set at paint time, so the colour always matches the theme in effect.
    QPalette pal = palette();
    const QColor c = color(m_role);
    if (pal.color(QPalette::WindowText) != c) {
        pal.setColor(QPalette::WindowText, c);
        pal.setColor(QPalette::Text, c);
        setPalette(pal);
    }
    const QRect box = contentsRect();
    const QFontMetrics fm(font());
    if (!m_elided || fm.horizontalAdvance(text()) <= box.width()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter p(this);
    p.setPen(c);
    p.setFont(font());
    p.drawText(box, Qt::AlignVCenter | (alignment() & Qt::AlignHorizontal_Mask),
               fm.elidedText(text(), m_elideMode, box.width()));
}

// --- Paragraph ---

Paragraph::Paragraph(const QString& text, qreal px, int weight, Role role, QWidget* parent)
    : QWidget(parent), m_text(text), m_role(role) {
    setFont(theme::font(px, weight));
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
    update();
}

int Paragraph::lineWidthFor(int width) const {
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
        if (layout.lineCount() == 0) ++index;
    }
    return index;
}
} // namespace

int Paragraph::heightForWidth(int width) const {
    if (m_text.isEmpty()) return 0;
    const int lines = layOut(m_text, font(), lineWidthFor(width), [](QTextLine&, int) {});
    return static_cast<int>(std::ceil(lines * lineSpacing()));
}

QSize Paragraph::sizeHint() const {
    const QFontMetrics fm(font());
    int natural = 0;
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
        line.draw(&p, QPointF(x, i * spacing + (spacing - lineHeight) / 2.0) - line.position());
    });
}

// --- IconButton ---

IconButton::IconButton(util::Glyph glyph, const QString& tooltip, QWidget* parent)
    : QAbstractButton(parent), m_glyph(glyph) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    if (!tooltip.isEmpty()) {
        setToolTip(tooltip);
        setAccessibleName(tooltip);
    }
    setFixedSize(40, 40);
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
    if (m_hover || isDown() || hasFocus()) {
        p.setPen(Qt::NoPen);
        if (isDown())
            p.setBrush(onViewer ? t.viewerPress : t.pressWash);
        else
            p.setBrush(onViewer ? t.viewerWash : t.hoverWash);
        p.drawEllipse(QRectF(rect()).adjusted(2, 2, -2, -2));
    }
    QColor c = color(m_role);
    if (!isEnabled()) c = theme::withAlpha(c, 0.4);
    paintGlyph(p, rect(), m_glyph, c, 20);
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

Button::Button(const QString& label, Variant variant, QWidget* parent)
    : QPushButton(label, parent), m_variant(variant) {
    static constexpr const char* names[] = {"filled", "outlined", "text", "danger"};
    setProperty("variant", QString::fromLatin1(names[static_cast<int>(variant)]));
    setCursor(Qt::PointingHandCursor);
    setFont(theme::font(14, 500));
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

QSize Button::sizeHint() const {
    const QFontMetrics fm(font());
    int w = fm.horizontalAdvance(text()) + 32;
    if (m_leading) w += 16 + 8;
    if (m_trailing) w += 14 + 6;
    return {w, 44};
}

void Button::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QStyleOptionButton opt;
    initStyleOption(&opt);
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
    int total = textW + (m_leading ? 24 : 0) + (m_trailing ? 20 : 0);
    int x = (width() - total) / 2;
    p.setRenderHint(QPainter::Antialiasing);
    if (m_leading) {
        if (!m_busy) paintGlyph(p, QRectF(x, 0, 16, height()), *m_leading, fg, 16);
        x += 24;
    }
    p.setPen(fg);
    p.setFont(font());
    p.drawText(QRect(x, 0, textW + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    x += textW + 6;
    if (m_trailing) paintGlyph(p, QRectF(x, 0, 14, height()), *m_trailing, fg, 14);
}

void Button::setBusy(bool busy) {
    if (busy == m_busy) return;
    m_busy = busy;
    if (busy && !m_spinner) m_spinner = new Spinner(this, 16, Role::Muted);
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
    int centreX = width() / 2;
    if (m_leading) {
        const int textW = QFontMetrics(font()).horizontalAdvance(text());
        const int total = textW + 24 + (m_trailing ? 20 : 0);
        centreX = (width() - total) / 2 + 8;
    }
    m_spinner->setGeometry(centreX - s.width() / 2, (height() - s.height()) / 2, s.width(),
                           s.height());
}

// --- TopBar ---

TopBar::TopBar(QWidget* parent) : QWidget(parent), m_layout(new QHBoxLayout(this)) {
    setFixedHeight(57);
    m_layout->setContentsMargins(16, 0, 12, 1);
    m_layout->setSpacing(4);
    relayout();
}

void TopBar::setLeading(QWidget* button) {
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
    for (QWidget* w : m_actions)
        if (!actions.contains(w)) w->deleteLater();
    m_actions = actions;
    relayout();
}

void TopBar::relayout() {
    while (m_layout->count() > 0)
        delete m_layout->takeAt(0);
    m_layout->setContentsMargins(m_leading ? 4 : 16, 0, 12, 1);
    if (m_leading) {
        m_leading->setParent(this);
        m_layout->addWidget(m_leading);
        m_layout->addSpacing(4);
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
        m_layout->addStretch(1);
    }
    for (QWidget* w : m_actions) {
        w->setParent(this);
        m_layout->addWidget(w);
        w->show();
    }
}

void TopBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const Tok& t = Tok::of(this);
    p.fillRect(rect(), t.background);
    p.fillRect(QRect(0, height() - 1, width(), 1), t.border);
}

// --- PageTitle ---

PageTitle::PageTitle(const QString& title, const QString& subtitle, QWidget* button,
                     QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 16, 16, 8);
    auto* col = new QVBoxLayout;
    col->setSpacing(2);
    auto* t = new Text(title, 24, 700);
    t->setObjectName(u"pageTitle"_s);
    t->setElided(true);
    col->addWidget(t);
    col->addWidget(new Text(subtitle, 13, 400, Role::Muted));
    row->addLayout(col, 1);
    if (button) row->addWidget(button, 0, Qt::AlignBottom);
}

// --- Panel ---

Panel::Panel(const QList<QWidget*>& rows, QWidget* header, QWidget* parent)
    : QWidget(parent), m_frame(new QWidget(this)), m_rows(new QVBoxLayout) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 0, 16, 0);
    outer->addLayout(m_rows);
    m_rows->setContentsMargins(1, 1, 1, 1);
    // One pixel between elements leaves room for the painted dividers.
    m_rows->setSpacing(1);
    m_frame->hide();
    if (header) {
        header->setProperty("panelHeader", true);
        m_rows->addWidget(header);
    }
    for (QWidget* r : rows)
        addRow(r);
}

void Panel::addRow(QWidget* row) {
    m_rows->addWidget(row);
}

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
    const QRectF box = QRectF(16, 0, width() - 32, height()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(box, 12, 12);
    const QList<QWidget*> els = elements();
    // A header strip is filled; the fill is clipped to the rounded corners.
    if (!els.isEmpty() && els.first()->property("panelHeader").toBool()) {
        p.save();
        p.setClipPath(path);
        p.fillRect(QRectF(16, 0, width() - 32, els.first()->geometry().bottom() + 1), t.fill);
        p.restore();
    }
    p.setPen(QPen(t.border, 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    p.setRenderHint(QPainter::Antialiasing, false);
    for (int i = 1; i < els.size(); ++i) {
        const int y = els.at(i)->geometry().top() - 1;
        p.fillRect(QRect(17, y, width() - 34, 1), t.border);
    }
}

// --- SectionLabel ---

SectionLabel::SectionLabel(const QString& caption, QWidget* parent)
    : Text(caption.toUpper(), 11.5, 600, Role::Muted, parent) {
    setFont(theme::font(11.5, 600, 0.6));
    setContentsMargins(20, 24, 20, 8);
}

// --- FileIcon ---

FileIcon::FileIcon(const QString& name, bool isFolder, int iconPx, QWidget* parent)
    : QWidget(parent), m_name(name), m_folder(isFolder), m_px(iconPx) {
    setFixedSize(sizeHint());
}

void FileIcon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintFileIcon(p, QPointF(0, 0), m_name, m_folder, m_px);
}

// --- MenuRow ---

MenuRow::MenuRow(util::Glyph glyph, const QString& label, std::function<void()> action,
                 const QString& subtitle, bool danger, QWidget* parent)
    : QAbstractButton(parent), m_glyph(glyph), m_label(label), m_subtitle(subtitle),
      m_danger(danger), m_action(std::move(action)) {
    setText(label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, &MenuRow::trigger);
}

void MenuRow::trigger() {
    if (!m_action) return;
    if (m_runner)
        m_runner(m_action);
    else
        m_action();
}

QSize MenuRow::sizeHint() const {
    return {240, m_subtitle.isEmpty() ? 46 : 62};
}

void MenuRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Tok& t = Tok::of(this);
    if (m_hover || isDown() || hasFocus()) {
        p.setPen(Qt::NoPen);
        p.setBrush(isDown() ? theme::active().pressWash : theme::active().hoverWash);
        p.drawRoundedRect(QRectF(rect()).adjusted(4, 2, -4, -2), 8, 8);
    }
    const QColor iconColor = m_danger ? theme::error() : t.muted;
    const QColor labelColor = m_danger ? theme::error() : t.foreground;
    paintGlyph(p, QRectF(12, 0, 20, height()), m_glyph, iconColor, 18);
    const int x = 12 + 20 + 14;
    p.setPen(labelColor);
    p.setFont(theme::font(14.5, 500));
    if (m_subtitle.isEmpty()) {
        p.drawText(QRect(x, 0, width() - x - 12, height()), Qt::AlignVCenter | Qt::AlignLeft,
                   m_label);
    } else {
        p.drawText(QRect(x, 12, width() - x - 12, 20), Qt::AlignVCenter | Qt::AlignLeft, m_label);
        p.setPen(t.muted);
        p.setFont(theme::font(12.5));
        p.drawText(QRect(x, 32, width() - x - 12, 18), Qt::AlignVCenter | Qt::AlignLeft,
                   m_subtitle);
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
    explicit GlyphTile(util::Glyph g, QWidget* parent = nullptr) : QWidget(parent), m_glyph(g) {
        setFixedSize(56, 56);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const Tok& t = Tok::of(this);
        p.setPen(QPen(t.border, 1));
        p.setBrush(t.fill);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
        paintGlyph(p, rect(), m_glyph, t.muted, 24);
    }

private:
    util::Glyph m_glyph;
};
} // namespace

EmptyState::EmptyState(util::Glyph glyph, const QString& title, const QString& message,
                       QWidget* action, QWidget* parent)
    : QWidget(parent), m_title(new Paragraph(title, 16, 600)),
      m_message(new Paragraph(message, 13.5, 400, Role::Muted)) {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(32, 72, 32, 72);
    col->setSpacing(0);
    col->addWidget(new GlyphTile(glyph), 0, Qt::AlignHCenter);
    col->addSpacing(16);
    // Both texts take the full width and centre their lines: a wrapped text laid out at its
    // preferred width would be given the height of fewer lines than it then needs.
    m_title->setAlignment(Qt::AlignHCenter);
    m_title->setObjectName(u"emptyTitle"_s);
    col->addWidget(m_title);
    col->addSpacing(6);
    m_message->setAlignment(Qt::AlignHCenter);
    m_message->setLineHeight(1.45);
    m_message->setMaxLineWidth(420);
    m_message->setObjectName(u"emptyMessage"_s);
    col->addWidget(m_message);
    if (action) {
        col->addSpacing(20);
        col->addWidget(action, 0, Qt::AlignHCenter);
    }
    col->addStretch(1);
}

// --- Spinner ---

Spinner::Spinner(QWidget* parent, int diameter, Role role)
    : QWidget(parent), m_diameter(diameter), m_role(role), m_anim(new QVariantAnimation(this)) {
    m_anim->setStartValue(0.0);
    m_anim->setEndValue(360.0);
    m_anim->setDuration(900);
    m_anim->setLoopCount(-1);
    connect(m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_angle = v.toReal();
        update();
    });
    setMinimumSize(sizeHint());
}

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
    const qreal d = m_diameter - stroke;
    const QRectF box((width() - d) / 2, (height() - d) / 2, d, d);
    QPen pen(color(m_role), stroke);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.drawArc(box, static_cast<int>(-m_angle * 16), 270 * 16);
}

QWidget* spinnerPage(int top) {
    auto* page = new QWidget;
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(0, top, 0, 0);
    col->addWidget(new Spinner, 0, Qt::AlignHCenter | Qt::AlignTop);
    col->addStretch(1);
    return page;
}

// --- Bar ---

Bar::Bar(std::optional<qreal> value, QColor c, QWidget* parent)
    : QWidget(parent), m_value(value), m_color(std::move(c)), m_anim(new QVariantAnimation(this)) {
    setFixedHeight(4);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_anim->setStartValue(0.0);
    m_anim->setEndValue(1.0);
    m_anim->setDuration(1400);
    m_anim->setLoopCount(-1);
    connect(m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_phase = v.toReal();
        update();
    });
    setValue(value);
}

void Bar::setValue(std::optional<qreal> value) {
    m_value = value;
    if (m_value)
        m_anim->stop();
    else
        m_anim->start();
    update();
}

void Bar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(theme::active().linearTrack);
    const QRectF r = rect();
    p.drawRoundedRect(r, 2, 2);
    p.setBrush(m_color);
    if (m_value) {
        const qreal v = std::clamp(*m_value, 0.0, 1.0);
        if (v > 0) p.drawRoundedRect(QRectF(0, 0, r.width() * v, r.height()), 2, 2);
    } else {
        const qreal w = r.width() * 0.3;
        const qreal x = -w + (r.width() + w) * m_phase;
        p.setClipRect(r);
        p.drawRoundedRect(QRectF(x, 0, w, r.height()), 2, 2);
    }
}

// --- Logo ---

Logo::Logo(int size, QWidget* parent) : QWidget(parent), m_size(size) {
    setAccessibleName(u"Pelloria"_s);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize Logo::sizeHint() const {
    const QFontMetrics fm(theme::font(0.82 * m_size, 700, -0.02 * m_size));
    return {m_size + 2 + 8 + fm.horizontalAdvance(u"Pelloria"_s) + 2,
            qMax(m_size + 6, fm.height())};
}

void Logo::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int g = m_size + 2;
    paintGlyph(p, QRectF(0, 0, g, height()), util::Glyph::Cloud, theme::accent(), g);
    p.setPen(Tok::of(this).foreground);
    p.setFont(theme::font(0.82 * m_size, 700, -0.02 * m_size));
    p.drawText(QRect(g + 8, 0, width() - g - 8, height()), Qt::AlignVCenter | Qt::AlignLeft,
               u"Pelloria"_s);
}

} // namespace ui
