#pragma once

#include "ui/style.h"

#include <QAbstractButton>

namespace ui {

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

} // namespace ui
