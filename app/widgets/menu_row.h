#pragma once

#include "format.h"
#include "ui/style.h"

#include <QAbstractButton>
#include <functional>

namespace ui {

// A tappable row of a menu or panel. Inside a menu sheet the sheet closes first and then
// runs the action.
class MenuRow : public QAbstractButton {
    Q_OBJECT
public:
    MenuRow(util::Glyph glyph, const QString& label, std::function<void()> action,
            const QString& subtitle = {}, bool danger = false, QWidget* parent = nullptr,
            const MenuRowStyle& s = st::menuRow);
    [[nodiscard]] QString label() const { return m_label; }
    [[nodiscard]] QString subtitle() const { return m_subtitle; }
    [[nodiscard]] bool danger() const { return m_danger; }
    [[nodiscard]] QSize sizeHint() const override;
    // Lets a container decide how the action runs.
    void setActionRunner(std::function<void(std::function<void()>)> runner) {
        m_runner = std::move(runner);
    }
    void trigger();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    const MenuRowStyle& m_st;
    util::Glyph m_glyph;
    QString m_label;
    QString m_subtitle;
    bool m_danger;
    bool m_hover = false;
    std::function<void()> m_action;
    std::function<void(std::function<void()>)> m_runner;
};

} // namespace ui
