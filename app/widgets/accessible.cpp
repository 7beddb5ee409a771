#include "widgets/accessible.h"

#include "widgets/chip.h"
#include "widgets/icon_button.h"
#include "widgets/labelled_switch.h"
#include "widgets/menu_row.h"
#include "widgets/segmented.h"
#include "widgets/switch.h"

#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QPointer>
#include <QVector>

using namespace Qt::StringLiterals;

// The kit paints its controls itself, so Qt's stock accessible interfaces see a bare
// widget or a button without text. These interfaces give each painted control the name,
// role, state and actions that a screen reader needs, once for every screen.
namespace ui {
namespace {

// A painted button of the kit: named by its label, else by its tooltip (icon buttons),
// with its checked state and the press and toggle actions.
class KitButtonAccessible : public QAccessibleWidget {
public:
    KitButtonAccessible(QAbstractButton* button, QAccessible::Role role)
        : QAccessibleWidget(button, role) {}

    [[nodiscard]] QAbstractButton* button() const {
        return static_cast<QAbstractButton*>(widget());
    }

    QString text(QAccessible::Text t) const override {
        switch (t) {
        case QAccessible::Name: {
            QString name = button()->accessibleName();
            if (name.isEmpty()) name = button()->text();
            if (name.isEmpty()) name = button()->toolTip();
            return name;
        }
        case QAccessible::Description:
            if (auto* row = qobject_cast<MenuRow*>(button());
                row && button()->accessibleDescription().isEmpty())
                return row->subtitle();
            return QAccessibleWidget::text(t);
        default:
            return QAccessibleWidget::text(t);
        }
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        if (button()->isCheckable()) {
            s.checkable = true;
            s.checked = button()->isChecked();
        }
        s.pressed = button()->isDown();
        return s;
    }

    QStringList actionNames() const override {
        QStringList names;
        if (button()->isEnabled())
            names << (button()->isCheckable() ? toggleAction() : pressAction());
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& name) override {
        if (!button()->isEnabled()) return;
        if (name == pressAction() || name == toggleAction())
            button()->click();
        else
            QAccessibleWidget::doAction(name);
    }
};

// One part of a segmented control, which has no widget of its own.
class SegmentAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    SegmentAccessible(Segmented* control, int index) : m_control(control), m_index(index) {}

    bool isValid() const override { return m_control && m_index < m_control->labels().size(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override {
        return m_control && m_control->window() ? m_control->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(m_control.data());
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && m_control) return m_control->labels().value(m_index);
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!m_control) return {};
        const int n = qMax(1, static_cast<int>(m_control->labels().size()));
        const int w = m_control->width() / n;
        const QRect local(m_index * w, 0, w, m_control->height());
        return QRect(m_control->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override { return QAccessible::PageTab; }
    QAccessible::State state() const override {
        QAccessible::State s;
        if (!m_control) {
            s.invalid = true;
            return s;
        }
        s.selectable = true;
        s.selected = m_control->current() == m_index;
        s.focused = s.selected && m_control->hasFocus();
        s.invisible = !m_control->isVisible();
        s.disabled = !m_control->isEnabled();
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        if (name == pressAction() && m_control && m_control->isEnabled()) m_control->choose(m_index);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<Segmented> m_control;
    int m_index;
};

// A segmented control as a tab list whose tabs are its parts; the chosen part is the
// selected tab, and the control's value reads the chosen label.
class SegmentedAccessible : public QAccessibleWidget {
public:
    explicit SegmentedAccessible(Segmented* control)
        : QAccessibleWidget(control, QAccessible::PageTabList) {}
    ~SegmentedAccessible() override {
        for (QAccessible::Id id : std::as_const(m_parts)) QAccessible::deleteAccessibleInterface(id);
    }

    [[nodiscard]] Segmented* control() const { return static_cast<Segmented*>(widget()); }

    int childCount() const override { return static_cast<int>(control()->labels().size()); }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount()) return nullptr;
        while (m_parts.size() <= index)
            m_parts << QAccessible::registerAccessibleInterface(
                new SegmentAccessible(control(), static_cast<int>(m_parts.size())));
        return QAccessible::accessibleInterface(m_parts.at(index));
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (int i = 0; i < m_parts.size(); ++i)
            if (QAccessible::accessibleInterface(m_parts.at(i)) == child) return i;
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        for (int i = 0; i < childCount(); ++i)
            if (child(i)->rect().contains(x, y)) return child(i);
        return nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        return control()->hasFocus() ? child(control()->current()) : nullptr;
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) {
            const QString name = control()->accessibleName();
            return name.isEmpty() ? control()->labels().join(u", "_s) : name;
        }
        if (t == QAccessible::Value) return control()->currentLabel();
        return QAccessibleWidget::text(t);
    }

private:
    mutable QVector<QAccessible::Id> m_parts;
};

QAccessibleInterface* kitFactory(const QString&, QObject* object) {
    // The layer behind a dialog or sheet holds the keyboard while it is open.
    if (auto* w = qobject_cast<QWidget*>(object); w && w->property("pelloriaOverlay").toBool())
        return new QAccessibleWidget(w, QAccessible::Dialog);
    if (auto* segmented = qobject_cast<Segmented*>(object)) return new SegmentedAccessible(segmented);
    if (auto* sw = qobject_cast<LabelledSwitch*>(object))
        return new KitButtonAccessible(sw, QAccessible::CheckBox);
    if (auto* chip = qobject_cast<Chip*>(object))
        return new KitButtonAccessible(chip, chip->autoExclusive() ? QAccessible::RadioButton
                                                                   : QAccessible::CheckBox);
    if (auto* row = qobject_cast<MenuRow*>(object))
        return new KitButtonAccessible(row, QAccessible::Button);
    if (auto* icon = qobject_cast<IconButton*>(object))
        return new KitButtonAccessible(icon, icon->isCheckable() ? QAccessible::CheckBox
                                                                 : QAccessible::Button);
    return nullptr;
}

// Text fields of the app carry their label as the placeholder inside them; a field
// without a name of its own is named by it, once, before it is first shown.
class FieldNamer : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Polish) return false;
        if (auto* line = qobject_cast<QLineEdit*>(watched))
            nameBy(line, line->placeholderText());
        else if (auto* plain = qobject_cast<QPlainTextEdit*>(watched))
            nameBy(plain, plain->placeholderText());
        return false;
    }

private:
    static void nameBy(QWidget* field, const QString& label) {
        if (field->accessibleName().isEmpty() && !label.isEmpty()) field->setAccessibleName(label);
    }
};

} // namespace

void installAccessibility() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    QAccessible::installFactory(kitFactory);
    if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(new FieldNamer(app));
}

QScrollArea* bodyScroll() {
    auto* scroll = new QScrollArea;
    // Tab goes straight to the controls inside, and the area scrolls to each one as it
    // takes the focus; the area itself would be a stop with nothing to say.
    scroll->setFocusPolicy(Qt::NoFocus);
    return scroll;
}

} // namespace ui

// Every program that shows the kit gets its accessible interfaces, tests included.
static void installKitAccessibility() {
    ui::installAccessibility();
}
Q_COREAPP_STARTUP_FUNCTION(installKitAccessibility)
