#pragma once

#include "format.h"
#include "widgets/ui.h"

#include <QAbstractButton>
#include <QLayout>
#include <QList>
#include <QWidget>
#include <optional>

// The small choice controls of the sharing screens: chips that wrap, a switch, a
// two-or-more-part toggle and the pill-shaped badge. Painted from the theme tokens like
// the rest of the kit.
namespace ui {

// Lays its items out left to right and wraps them onto further lines when the width runs
// out.
class FlowLayout : public QLayout {
public:
    explicit FlowLayout(QWidget* parent = nullptr, int hSpacing = 8, int vSpacing = 8);
    ~FlowLayout() override;
    void addItem(QLayoutItem* item) override;
    [[nodiscard]] int count() const override { return static_cast<int>(m_items.size()); }
    [[nodiscard]] QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    [[nodiscard]] Qt::Orientations expandingDirections() const override { return {}; }
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QSize minimumSize() const override;
    [[nodiscard]] QSize sizeHint() const override { return minimumSize(); }
    void setGeometry(const QRect& rect) override;
    // Deletes every item and its widget.
    void clear();

private:
    int arrange(const QRect& rect, bool apply) const;
    QList<QLayoutItem*> m_items;
    int m_h;
    int m_v;
};

// A choice chip: a rounded label that is either selected (accent) or not, without a check
// mark.
class Chip : public QAbstractButton {
    Q_OBJECT
public:
    explicit Chip(const QString& label, QWidget* parent = nullptr, const ChipStyle& s = st::chip);
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    const ChipStyle& m_st;
    bool m_hover = false;
};

// A labelled on/off switch across the full width: the label on the left, the track on the
// right.
class LabelledSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit LabelledSwitch(const QString& label, QWidget* parent = nullptr,
                            const LabelledSwitchStyle& s = st::labelledSwitch);
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const LabelledSwitchStyle& m_st;
};

// A row of segments of which exactly one is chosen. `compact` draws the small form used
// inside cards (`st::segmentedCompact`).
class Segmented : public QWidget {
    Q_OBJECT
public:
    struct Part {
        QString label;
        std::optional<util::Glyph> glyph;
    };
    explicit Segmented(QList<Part> parts, bool compact = false, QWidget* parent = nullptr);
    Segmented(QList<Part> parts, const SegmentedStyle& s, QWidget* parent = nullptr);
    [[nodiscard]] int current() const { return m_current; }
    void setCurrent(int index);
    [[nodiscard]] QString currentLabel() const { return m_parts.value(m_current).label; }
    [[nodiscard]] QStringList labels() const;
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }
    // Chooses the part as a click would (emits `chosen` when it changes).
    void choose(int index);

signals:
    void chosen(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    [[nodiscard]] int partAt(int x) const;
    [[nodiscard]] QFont labelFont() const;
    [[nodiscard]] int glyphRoom(const Part& part) const;
    const SegmentedStyle& m_st;
    QList<Part> m_parts;
    int m_current = 0;
    int m_hover = -1;
};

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
    const PillStyle& m_st;
    QString m_text;
    QColor m_color;
    qreal m_alpha;
    QFont m_font;
};

} // namespace ui
