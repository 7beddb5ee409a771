/*
 * Paints the icon for a file name or folder in a fixed square, leaving the choice of picture and
 * its drawing to paintFileIcon.
 */
#include "widgets/file_icon.h"

#include "widgets/paint.h"

#include <QPainter>

namespace ui {

FileIcon::FileIcon(const QString& name, bool isFolder, int iconPx, QWidget* parent,
                   const FileIconStyle& s)
    : QWidget(parent), m_st(s), m_name(name), m_folder(isFolder), m_px(iconPx) {
    setFixedSize(sizeHint());
}

void FileIcon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintFileIcon(p, QPointF(0, 0), m_name, m_folder, m_px, m_st);
}

} // namespace ui
