#pragma once

#include "ui/style.h"

#include <QAbstractButton>

namespace ui {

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

} // namespace ui
