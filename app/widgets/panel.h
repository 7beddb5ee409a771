#pragma once

#include "ui/style.h"

#include <QList>
#include <QWidget>

class QVBoxLayout;

namespace ui {

// A rounded, bordered group of rows with hairline dividers between them.
class Panel : public QWidget {
    Q_OBJECT
public:
    explicit Panel(const QList<QWidget*>& rows = {}, QWidget* header = nullptr,
                   QWidget* parent = nullptr, const PanelStyle& s = st::panel);
    void addRow(QWidget* row);
    [[nodiscard]] QList<QWidget*> elements() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const PanelStyle& m_st;
    QWidget* m_frame;
    QVBoxLayout* m_rows;
};

} // namespace ui
