#include "widgets/reading_order.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QWidget>
#include <algorithm>

namespace ui {
namespace {

constexpr const char* kGroupProperty = "pelloriaReadingGroup";
constexpr const char* kRootProperty = "pelloriaReadingOrder";

bool takesTab(const QWidget* w) {
    return w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy();
}

// Where `w` sits in `container` with every scroll area inside scrolled to its start: a page
// scrolled halfway down still reads from its top, after the bar above it.
QRect placeIn(const QWidget* w, const QWidget* container) {
    QRect r(QPoint(0, 0), w->size());
    for (const QWidget* p = w; p && p != container; p = p->parentWidget()) {
        r.translate(p->pos());
        const QWidget* parent = p->parentWidget();
        auto* area = parent ? qobject_cast<const QAbstractScrollArea*>(parent->parentWidget()) : nullptr;
        if (area && area->viewport() == parent)
            r.translate(area->horizontalScrollBar()->value(), area->verticalScrollBar()->value());
    }
    return r;
}

// A control, or a group read as one block.
struct Block {
    QWidget* widget;
    QRect rect;
    bool group;
};

bool holdsControls(const QWidget* w) {
    const QList<QWidget*> inside = w->findChildren<QWidget*>();
    return std::any_of(inside.cbegin(), inside.cend(), [](const QWidget* c) { return takesTab(c); });
}

void collect(QWidget* parent, const QWidget* container, QList<Block>& out) {
    for (QObject* child : parent->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (!w || w->isWindow() || !w->isVisible()) continue;
        // A control that holds others (a page that takes the keys itself) comes first,
        // then what it holds.
        if (w->property(kGroupProperty).toBool() || (takesTab(w) && holdsControls(w))) {
            out << Block{w, placeIn(w, container), true};
            continue;
        }
        if (takesTab(w)) out << Block{w, placeIn(w, container), false};
        collect(w, container, out);
    }
}

// Two blocks share a line when their middles are within half the smaller one's height: a
// label and a switch beside it, a bar's buttons of different sizes.
bool sameLine(const QRect& a, const QRect& b) {
    return qAbs(a.center().y() - b.center().y()) <= qMax(4, qMin(a.height(), b.height()) / 2);
}

QList<QWidget*> readingOrder(QWidget* container) {
    QList<Block> blocks;
    collect(container, container, blocks);
    std::stable_sort(blocks.begin(), blocks.end(), [](const Block& a, const Block& b) {
        return a.rect.center().y() < b.rect.center().y();
    });
    QList<QWidget*> order;
    for (qsizetype start = 0; start < blocks.size();) {
        qsizetype end = start + 1;
        while (end < blocks.size() && sameLine(blocks.at(start).rect, blocks.at(end).rect)) ++end;
        std::stable_sort(blocks.begin() + start, blocks.begin() + end,
                         [](const Block& a, const Block& b) { return a.rect.left() < b.rect.left(); });
        for (qsizetype i = start; i < end; ++i) {
            const Block& block = blocks.at(i);
            if (block.group) {
                if (takesTab(block.widget)) order << block.widget;
                order << readingOrder(block.widget);
            } else {
                order << block.widget;
            }
        }
        start = end;
    }
    return order;
}

// Takes the order again just before the keyboard moves through it, and brings a control
// that Tab reached inside a scrolled page into view (Qt's scroll area does that only for
// moves that start inside it).
class ReadingOrderKeeper : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The type first: the filter sees every event of the application.
        const QEvent::Type type = event->type();
        if (type != QEvent::KeyPress && type != QEvent::FocusIn) return false;
        auto* w = qobject_cast<QWidget*>(watched);
        if (!w) return false;
        if (type == QEvent::FocusIn) {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) revealInScrollAreas(w);
            return false;
        }
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() != Qt::Key_Tab && key->key() != Qt::Key_Backtab)
            || (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
            return false;
        QWidget* root = nullptr;
        for (QWidget* p = w; p; p = p->parentWidget())
            if (p->property(kRootProperty).toBool()) root = p;
        if (root) applyReadingOrder(root);
        return false;
    }

private:
    static void revealInScrollAreas(QWidget* w) {
        for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
            if (auto* area = qobject_cast<QScrollArea*>(p); area && area->widget()
                                                            && area->widget()->isAncestorOf(w))
                area->ensureWidgetVisible(w);
    }
};

} // namespace

void followReadingOrder(QWidget* container) {
    static ReadingOrderKeeper* keeper = nullptr;
    if (!keeper && QCoreApplication::instance()) {
        keeper = new ReadingOrderKeeper(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(keeper);
    }
    container->setProperty(kRootProperty, true);
    applyReadingOrder(container);
}

void readAsGroup(QWidget* section) {
    section->setProperty(kGroupProperty, true);
}

void applyReadingOrder(QWidget* container) {
    const QList<QWidget*> order = readingOrder(container);
    for (qsizetype i = 1; i < order.size(); ++i) QWidget::setTabOrder(order.at(i - 1), order.at(i));
}

bool cycleFocusWithin(QWidget* scope, bool next) {
    const QList<QWidget*> order = readingOrder(scope);
    if (order.isEmpty()) return false;
    const qsizetype n = order.size();
    const qsizetype at = order.indexOf(QApplication::focusWidget());
    const qsizetype to = at < 0 ? (next ? 0 : n - 1) : (at + (next ? 1 : n - 1)) % n;
    order.at(to)->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

namespace {
// A section's memory of a control it could not give the focus back to yet (the new one was
// still disabled, waiting for an answer), and of where the focus went meanwhile: the next
// rebuild gives it back if the keyboard has not moved since.
class FocusMemo : public QObject {
public:
    using QObject::QObject;
    QString name;
    QPointer<QWidget> displacedTo;

    static FocusMemo* of(QWidget* section, bool create) {
        // No meta-object of its own, so no findChild: the type is asked of each child.
        for (QObject* child : section->children())
            if (auto* memo = dynamic_cast<FocusMemo*>(child)) return memo;
        return create ? new FocusMemo(section) : nullptr;
    }
};
} // namespace

KeepFocus::KeepFocus(QWidget* section) : m_section(section) {
    QWidget* focused = QApplication::focusWidget();
    if (focused && section->isAncestorOf(focused) && !focused->objectName().isEmpty()) {
        m_old = focused;
        m_name = focused->objectName();
    } else if (FocusMemo* memo = FocusMemo::of(section, false); memo && memo->displacedTo == focused) {
        m_name = memo->name;
    }
    if (FocusMemo* memo = FocusMemo::of(section, false)) memo->name.clear();
}

KeepFocus::~KeepFocus() {
    if (m_name.isEmpty() || !m_section) return;
    // Widgets added to a shown layout appear on the next turn of the event loop.
    QTimer::singleShot(0, m_section, [section = m_section, old = m_old, name = m_name] {
        const QWidget* now = QApplication::focusWidget();
        if (now && now != old && section->isAncestorOf(now) && now->objectName() == name) return;
        bool waiting = false;
        for (QWidget* w : section->findChildren<QWidget*>(name)) {
            if (w == old || !w->isVisible()) continue;
            if (takesTab(w)) {
                w->setFocus(Qt::OtherFocusReason);
                return;
            }
            waiting = true;
        }
        if (!waiting) return;
        FocusMemo* memo = FocusMemo::of(section, true);
        memo->name = name;
        memo->displacedTo = QApplication::focusWidget();
    });
}

} // namespace ui
