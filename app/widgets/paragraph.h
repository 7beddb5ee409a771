#pragma once

#include "ui/style.h"
#include "widgets/paint.h"

#include <QString>
#include <QWidget>

namespace ui {

// Text that wraps onto as many lines as its width needs, at a given line height, and
// tells its layout the height it needs for any width, so that no line is ever cut off.
// Lines are at most `maxLineWidth` wide and aligned inside the widget as asked.
class Paragraph : public QWidget {
    Q_OBJECT
public:
    Paragraph(const QString& text, qreal px, int weight = 400, Role role = Role::Foreground,
              QWidget* parent = nullptr);
    Paragraph(const QString& text, const TextStyle& type, Role role = Role::Foreground,
              QWidget* parent = nullptr);
    [[nodiscard]] QString text() const { return m_text; }
    void setText(const QString& text);
    void setLineHeight(qreal factor);
    void setMaxLineWidth(int px);
    void setAlignment(Qt::Alignment alignment);

    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    [[nodiscard]] int lineWidthFor(int width) const;
    [[nodiscard]] qreal lineSpacing() const;
    QString m_text;
    Role m_role;
    qreal m_lineHeight = 1.3;
    int m_maxLineWidth = QWIDGETSIZE_MAX;
    Qt::Alignment m_alignment = Qt::AlignLeft;
};

} // namespace ui
