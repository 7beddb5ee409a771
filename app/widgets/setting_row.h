#pragma once

#include "ui/style.h"
#include "widgets/text.h"

#include <QAbstractButton>

class QHBoxLayout;

namespace ui {

// A row of a settings panel: a leading icon, a title with an optional subtitle, and
// trailing widgets; tapping anywhere runs its action.
class SettingRow : public QAbstractButton {
    Q_OBJECT
public:
    SettingRow(QWidget* icon, const QString& title, const QString& subtitle = {},
               QWidget* parent = nullptr, int titleWeight = type::label.weight,
               const SettingRowStyle& s = st::settingRow);
    void addTrailing(QWidget* widget);
    [[nodiscard]] Text* titleLabel() const { return m_title; }
    [[nodiscard]] Text* subtitleLabel() const { return m_subtitle; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QHBoxLayout* m_row;
    Text* m_title;
    Text* m_subtitle = nullptr;
};

} // namespace ui
