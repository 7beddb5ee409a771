#pragma once

#include "nav/page.h"
#include "screens/viewer/viewer_bar.h"
#include "screens/viewer/viewer_screen.h"
#include "zip/remote_zip.h"

#include <QByteArray>
#include <functional>

class ZoomImage;

// One extracted entry shown full page: an image in a pan-and-zoom area (up to 8×) or the
// first MiB of a text, under the viewers' translucent bar, with Save.
class ZipPreview : public Page {
    Q_OBJECT
public:
    ZipPreview(ZipEntry entry, QByteArray bytes, ViewKind kind, std::function<void()> onSave,
                QWidget* parent = nullptr);
    [[nodiscard]] const ZipEntry& entry() const { return m_entry; }
    [[nodiscard]] ViewKind kind() const { return m_kind; }
    [[nodiscard]] viewer_screen::ViewerBar* bar() const { return m_bar; }
    // The zoomable picture, or null for text and for bytes that are no picture.
    [[nodiscard]] ZoomImage* zoomArea() const { return m_zoom; }
    // What the page says instead of a picture, or "".
    [[nodiscard]] QString message() const { return m_message; }
    [[nodiscard]] QString note() const { return m_note; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void close_();
    ZipEntry m_entry;
    ViewKind m_kind;
    viewer_screen::ViewerBar* m_bar;
    ZoomImage* m_zoom = nullptr;
    QString m_message;
    QString m_note;
};
