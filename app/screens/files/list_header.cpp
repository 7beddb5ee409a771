/*
 * Draws the sort strip and turns presses, keys and menu picks into `sortRequested`, without
 * applying the order itself. The labels hold no sort state: they read `m_sort` and `m_columns`
 * from the header, which route their input through `activate`, `step` or `openSortMenu`. The order
 * on display changes when the owner answers with `setSort`, which renames, places and repaints the
 * labels. `m_buttons` is indexed by the numeric value of the key, so its order has to match the
 * enum.
 */
#include "screens/files/list_header.h"

#include "screens/files/file_row_delegate.h"
#include "widgets/ui.h"

#include <QActionGroup>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>

using namespace Qt::StringLiterals;

namespace {
constexpr int kArrow = 14;   // the direction chevron after the current key
constexpr int kLabelPad = 6; // inside a label, each side
// Lucide's chevron-up, the counterpart of the kit's ChevronDown.
constexpr auto kChevronUp = static_cast<util::Glyph>(0xe070);
} // namespace

// One sort label of the header; it paints its text and, when its key is the current one,
// the direction. The header decides what a press or a key does.
class SortLabel : public QAbstractButton {
public:
    SortLabel(ListHeader* header, file_sort::Key key)
        : QAbstractButton(header), m_header(header), m_key(key) {
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        // The key is looked up at the click, since a single label stands for a different key after
        // each change of sort.
        connect(this, &QAbstractButton::clicked, this, [this] { m_header->activate(shownKey()); });
    }
    // The key this label stands for: its own, or the current one when it is the only label.
    [[nodiscard]] file_sort::Key shownKey() const {
        return m_header->m_columns ? m_key : m_header->m_sort.key;
    }
    // A lone label shows the current key, so this is true for it and its chevron is drawn every
    // time.
    [[nodiscard]] bool current() const { return shownKey() == m_header->m_sort.key; }
    // Room for the chevron is counted even when none is drawn, so a label keeps its width when it
    // becomes current. A text of 40 px gives 40 + 14 + 18 = 72.
    [[nodiscard]] int naturalWidth() const {
        return QFontMetrics(labelFont()).horizontalAdvance(file_sort::label(shownKey())) + kArrow +
               3 * kLabelPad;
    }
    bool rightAligned = false;

protected:
    [[nodiscard]] QFont labelFont() const { return ui::st::fileRow.headerLeft.font(); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const Tok& t = Tok::of(this);
        if (underMouse() || hasFocus()) {
            p.setPen(Qt::NoPen);
            p.setBrush(theme::active().hoverWash);
            p.drawRoundedRect(QRectF(rect()).adjusted(0, 6, 0, -6), 6, 6);
        }
        const QString text = file_sort::label(shownKey());
        const QFontMetrics fm(labelFont());
        const int textW = fm.horizontalAdvance(text);
        // The right-aligned case keeps the end of the content fixed, not its start. In a label 72
        // wide with 40 px of text, a current label uses 56 and starts at 10, another starts at 26,
        // and both end at 66.
        const int used = textW + (current() ? kArrow + 2 : 0);
        const int x = rightAligned ? width() - kLabelPad - used : kLabelPad;
        p.setFont(labelFont());
        p.setPen(current() ? t.foreground : t.muted);
        p.drawText(QRect(x, 0, textW, height()), Qt::AlignLeft | Qt::AlignVCenter, text);
        if (current()) {
            const bool up = m_header->m_sort.order == Qt::AscendingOrder;
            ui::paintGlyph(p, QRectF(x + textW + 2, 0, kArrow, height()),
                           up ? kChevronUp : util::Glyph::ChevronDown, t.foreground,
                           kArrow);
        }
    }
    void keyPressEvent(QKeyEvent* e) override {
        const file_sort::Key key = shownKey();
        switch (e->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            if (e->modifiers() == Qt::NoModifier) {
                // Going through `click()` gives the keyboard the same path as the mouse, by way of
                // `clicked` to `activate`. With a modifier held, the key goes to the base class
                // instead.
                click();
                return;
            }
            break;
        case Qt::Key_Up:
        case Qt::Key_Down:
            // The direction is asked for outright, not toggled, and together with this label's
            // key: Up on a label that is not current sorts by it, ascending.
            emit m_header->sortRequested(
                {key, e->key() == Qt::Key_Up ? Qt::AscendingOrder : Qt::DescendingOrder});
            return;
        case Qt::Key_Left:
        case Qt::Key_Right:
            m_header->step(this, e->key() == Qt::Key_Right ? 1 : -1);
            return;
        case Qt::Key_Menu:
            m_header->openSortMenu();
            return;
        case Qt::Key_F10:
            if (e->modifiers() == Qt::ShiftModifier) {
                m_header->openSortMenu();
                return;
            }
            break;
        default:
            break;
        }
        QAbstractButton::keyPressEvent(e);
    }
    // The hover wash depends on `underMouse()` at paint time, so entering and leaving each need a
    // repaint.
    void enterEvent(QEnterEvent*) override { update(); }
    void leaveEvent(QEvent*) override { update(); }

private:
    ListHeader* m_header;
    file_sort::Key m_key;
};

ListHeader::ListHeader(QWidget* parent) : QWidget(parent) {
    setFixedHeight(ui::st::fileRow.headerHeight);
    for (file_sort::Key key : {file_sort::Key::Name, file_sort::Key::Size, file_sort::Key::Modified}) {
        auto* b = new SortLabel(this, key);
        b->setObjectName(u"sort"_s + file_sort::label(key));
        m_buttons << b;
    }
    static_cast<SortLabel*>(m_buttons[1])->rightAligned = true;
    relabel();
    place();
}

void ListHeader::setRightText(const QString& text) {
    m_right = text;
    update();
}

// Placing again matters with a single label, whose text and so its width follow the current key.
// No signal is sent from here, so the owner can call this from its `sortRequested` handler without
// a loop.
void ListHeader::setSort(file_sort::Choice choice) {
    m_sort = choice;
    relabel();
    place();
    update();
}

void ListHeader::setColumns(std::optional<Columns> columns) {
    if (columns == m_columns) return;
    m_columns = columns;
    relabel();
    place();
    update();
}

void ListHeader::setFramed(bool framed) {
    m_framed = framed;
    update();
}

QAbstractButton* ListHeader::sortButton(file_sort::Key key) const {
    // The first button stands for whichever key is current. Sorted by Size without columns, asking
    // for Size returns that button and asking for Name returns null.
    if (!m_columns) return key == m_sort.key ? m_buttons[0] : nullptr;
    return m_buttons[static_cast<int>(key)];
}

// The labels paint their text themselves and never set it on the button, so assistive tools depend
// on these names. They include the direction and must be renewed whenever the sort or the columns
// change.
void ListHeader::relabel() {
    const QString way = m_sort.order == Qt::AscendingOrder ? u"ascending"_s : u"descending"_s;
    for (QAbstractButton* b : std::as_const(m_buttons)) {
        auto* label = static_cast<SortLabel*>(b);
        const QString name = file_sort::label(label->shownKey());
        if (!m_columns)
            b->setAccessibleName(u"Sorted by %1, %2"_s.arg(name, way));
        else if (label->current())
            b->setAccessibleName(u"%1, sorted %2"_s.arg(name, way));
        else
            b->setAccessibleName(u"Sort by %1"_s.arg(name));
        b->setToolTip(m_columns ? QString() : u"Sort by…"_s);
    }
}

void ListHeader::place() {
    const ui::FileRowStyle& s = ui::st::fileRow;
    // The bottom pixel row is left to the separator that `paintEvent` draws under a framed header.
    const int h = height() - 1;
    auto* name = static_cast<SortLabel*>(m_buttons[0]);
    // Shifted left by the label's own padding, so that the text and not the hover wash lines up
    // with the inset.
    name->setGeometry(s.inset + s.headerPad - kLabelPad, 0, name->naturalWidth(), h);
    m_buttons[1]->setVisible(m_columns.has_value());
    m_buttons[2]->setVisible(m_columns.has_value());
    if (!m_columns) return;
    auto* size = static_cast<SortLabel*>(m_buttons[1]);
    auto* when = static_cast<SortLabel*>(m_buttons[2]);
    const int sizeW = size->naturalWidth();
    // The text or chevron ends at the column's right edge, with the padding reaching past it. For
    // `sizeRight` 400 and a width of 72 the label starts at 334 and ends at 406, its content at
    // 400.
    size->setGeometry(m_columns->sizeRight + kLabelPad - sizeW, 0, sizeW, h);
    when->setGeometry(m_columns->modifiedLeft - kLabelPad, 0, when->naturalWidth(), h);
}

// `m_sort` is left alone here. Until the owner calls `setSort`, a second press on the current
// label asks for the same reversed order again.
void ListHeader::activate(file_sort::Key key) {
    if (!m_columns) {
        openSortMenu();
        return;
    }
    if (key == m_sort.key) {
        emit sortRequested({key, m_sort.order == Qt::AscendingOrder ? Qt::DescendingOrder
                                                                    : Qt::AscendingOrder});
        return;
    }
    // Names read from A; sizes and dates are wanted largest and newest first.
    emit sortRequested(
        {key, key == file_sort::Key::Name ? Qt::AscendingOrder : Qt::DescendingOrder});
}

// With columns the focus stops at either end, as an index of -1 or 3 is ignored. With one label
// the key wraps and the direction is kept: adding 3 keeps the remainder from going negative, so
// Left from Name gives (0 - 1 + 3) % 3 = 2, Modified.
void ListHeader::step(QAbstractButton* from, int delta) {
    if (m_columns) {
        const int at = static_cast<int>(m_buttons.indexOf(from)) + delta;
        if (at >= 0 && at < m_buttons.size()) m_buttons[at]->setFocus(Qt::TabFocusReason);
        return;
    }
    const int key = (static_cast<int>(m_sort.key) + delta + 3) % 3;
    emit sortRequested({static_cast<file_sort::Key>(key), m_sort.order});
}

QMenu* ListHeader::openSortMenu() {
    // `popup` returns at once and the menu is deleted when it closes, so a caller must not keep
    // the pointer beyond that.
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setObjectName(u"sortMenu"_s);
    menu->setAccessibleName(u"Sort by"_s);
    auto* keys = new QActionGroup(menu);
    for (file_sort::Key key :
         {file_sort::Key::Name, file_sort::Key::Size, file_sort::Key::Modified}) {
        QAction* a = menu->addAction(file_sort::label(key));
        a->setCheckable(true);
        a->setChecked(key == m_sort.key);
        keys->addAction(a);
        connect(a, &QAction::triggered, this, [this, key] {
            // The other half of the choice is read from `m_sort` when the entry is picked, not
            // when the menu is built.
            emit sortRequested({key, m_sort.order});
        });
    }
    menu->addSeparator();
    // A second exclusive group lets the direction have its tick beside that of the key; one shared
    // group would allow a single tick in all.
    auto* ways = new QActionGroup(menu);
    for (Qt::SortOrder way : {Qt::AscendingOrder, Qt::DescendingOrder}) {
        QAction* a =
            menu->addAction(way == Qt::AscendingOrder ? u"Ascending"_s : u"Descending"_s);
        a->setCheckable(true);
        a->setChecked(way == m_sort.order);
        ways->addAction(a);
        connect(a, &QAction::triggered, this, [this, way] {
            emit sortRequested({m_sort.key, way});
        });
    }
    // Without columns the Size and Modified buttons are hidden, so the menu hangs from the first
    // one whatever the key.
    QWidget* anchor = m_buttons[static_cast<int>(m_columns ? m_sort.key : file_sort::Key::Name)];
    menu->popup(anchor->mapToGlobal(QPoint(0, anchor->height())));
    return menu;
}

// A right-click on a label arrives here too, because the labels leave the event to their parent.
void ListHeader::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
    openSortMenu();
}

void ListHeader::resizeEvent(QResizeEvent*) {
    place();
}

void ListHeader::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Tok& t = Tok::of(this);
    const ui::FileRowStyle& s = ui::st::fileRow;
    const int inset = s.inset;
    if (m_framed) {
        // The panel's rounded top; its lower corners fall below the header and are clipped.
        const QRectF box(inset + 0.5, 0.5, width() - 2 * inset - 1, height() + 2 * s.radius);
        QPainterPath path;
        path.addRoundedRect(box, s.radius, s.radius);
        p.save();
        p.setClipRect(QRect(0, 0, width(), height() - 1));
        p.setPen(QPen(t.border, 1));
        p.setBrush(t.fill);
        p.drawPath(path);
        // The clip leaves out the bottom pixel row, so it has to be lifted before the separator is
        // filled in there.
        p.restore();
        p.fillRect(QRect(inset, height() - 1, width() - 2 * inset, 1), t.border);
    }
    // The summary ends before the columns, when there are any.
    const int left = m_buttons[0]->geometry().right() + s.headerPad;
    const int right = m_columns ? m_columns->sizeLeft - s.headerPad : width() - inset - s.headerPad;
    // In a narrow header the label can use up the space, and then the summary is dropped
    // altogether; with less of a squeeze it is elided below.
    if (right <= left) return;
    p.setPen(t.muted);
    p.setFont(s.headerRight.font());
    const QRect text(left, 0, right - left, height() - 1);
    p.drawText(text, Qt::AlignRight | Qt::AlignVCenter,
               QFontMetrics(p.font()).elidedText(m_right, Qt::ElideRight, text.width()));
}
