/*
 * Declares a fixed-size icon widget whose side is the icon size plus the style's padding: 20 with
 * a padding of 4 gives 24.
 */
#pragma once

#include "ui/style.h"

#include <QString>
#include <QWidget>

namespace ui {

class FileIcon : public QWidget {
    Q_OBJECT
public:
    FileIcon(const QString& name, bool isFolder, int iconPx = 20, QWidget* parent = nullptr,
             const FileIconStyle& s = st::fileIcon);
    [[nodiscard]] QSize sizeHint() const override {
        return {m_px + m_st.padding, m_px + m_st.padding};
    }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // A reference, so the style must outlive the widget.
    const FileIconStyle& m_st;
    QString m_name;
    bool m_folder;
    int m_px;
};

} // namespace ui
