/*
 * Supplies the viewer's ink colour and a way to swap the single widget that fills a host.
 */
#include "screens/viewer/viewer_parts.h"

#include "ui/theme.h"

#include <QVBoxLayout>
#include <QWidget>

namespace viewer_parts {

QColor ink(qreal alpha) {
    return theme::withAlpha(QColor::fromRgba(theme::viewerInkRgb), alpha);
}

void fillWith(QWidget* host, QWidget* content) {
    // The cast is unchecked: a host that already has a layout must have a QVBoxLayout.
    auto* layout = static_cast<QVBoxLayout*>(host->layout());
    if (!layout) {
        layout = new QVBoxLayout(host);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    layout->addWidget(content);
}

} // namespace viewer_parts
