#pragma once

#include "widgets/paint.h"

#include <QFont>
#include <QString>
#include <QWidget>

namespace share_widgets {

// One line of text in a theme role, cut with an ellipsis to the width it gets.
class ElidedText : public QWidget {
    Q_OBJECT
public:
    ElidedText(const QString& text, qreal px, int weight = 400, ui::Role role = ui::Role::Foreground,
               QWidget* parent = nullptr);
    [[nodiscard]] QString text() const { return m_text; }
    void setOpacity(qreal opacity);
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    QFont m_font;
    ui::Role m_role;
    qreal m_opacity = 1;
};

} // namespace share_widgets
