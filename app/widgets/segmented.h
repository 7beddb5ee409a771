#pragma once

#include "format.h"
#include "ui/style.h"

#include <QList>
#include <QStringList>
#include <QWidget>
#include <optional>

namespace ui {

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

} // namespace ui
