#pragma once

#include "ui/style.h"
#include "ui/theme.h"

#include <QColor>
#include <QRectF>
#include <QWidget>
#include <optional>

class QPainter;
class QVariantAnimation;

namespace ui {

// A progress track filled to `value` (0 to 1) in `color`, or with a runner at `phase`
// (0 to 1 across) while the amount is unknown: the bar of `Bar` and of painted rows.
void paintBar(QPainter& p, const QRectF& r, std::optional<qreal> value, qreal phase,
              const QColor& color, const BarStyle& s = st::bar);

class Bar : public QWidget {
    Q_OBJECT
public:
    explicit Bar(std::optional<qreal> value = std::nullopt, QColor color = theme::accent(),
                 QWidget* parent = nullptr, const BarStyle& s = st::bar);
    void setValue(std::optional<qreal> value);
    [[nodiscard]] QSize sizeHint() const override { return {200, m_st.height}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const BarStyle& m_st;
    std::optional<qreal> m_value;
    QColor m_color;
    qreal m_phase = 0;
    QVariantAnimation* m_anim;
};

} // namespace ui
