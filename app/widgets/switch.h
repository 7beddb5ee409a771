/*
 * A checkable-style button that paints itself and takes its size from a style held by reference,
 * so that style must outlive the widget.
 */
#pragma once

#include "ui/style.h"

#include <QAbstractButton>

namespace ui {

// An on/off switch.
class Switch : public QAbstractButton {
    Q_OBJECT
public:
    explicit Switch(QWidget* parent = nullptr, const SwitchStyle& s = st::toggle);
    [[nodiscard]] QSize sizeHint() const override { return m_st.size; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const SwitchStyle& m_st;
};

} // namespace ui
