#pragma once

#include "ui/style.h"
#include "widgets/paint.h"

#include <QWidget>

class QVariantAnimation;

namespace ui {

// A turning arc; the style's diameter (22) by default, 16 or 18 in fields and bars.
class Spinner : public QWidget {
    Q_OBJECT
public:
    explicit Spinner(QWidget* parent = nullptr, int diameter = st::spinner.diameter,
                     Role role = Role::Accent, const SpinnerStyle& s = st::spinner);
    [[nodiscard]] QSize sizeHint() const override {
        return {m_diameter + 2 * m_st.margin, m_diameter + 2 * m_st.margin};
    }
    // The ring's width; by default the style's stroke at its diameter or more, else its
    // small stroke.
    void setStroke(qreal px) { m_stroke = px; }
    [[nodiscard]] qreal stroke() const {
        return m_stroke > 0 ? m_stroke : m_diameter >= m_st.diameter ? m_st.stroke : m_st.smallStroke;
    }
    [[nodiscard]] Role role() const { return m_role; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    const SpinnerStyle& m_st;
    int m_diameter;
    Role m_role;
    qreal m_stroke = 0;
    qreal m_angle = 0;
    QVariantAnimation* m_anim;
};

// A page with nothing but a spinner, `top` pixels below its upper edge: a screen's body while
// its first answer is on the way.
[[nodiscard]] QWidget* spinnerPage(int top);

} // namespace ui
