/*
 * Builds a page for bytes that are already in memory, choosing its content once, in the
 * constructor: a zoomable picture, a text body or a message. Saving is left to the callback the
 * page was given. The bar is a child outside the layout, so resizeEvent() places it across the top
 * and keeps it above the content, which fills the whole page.
 */
#include "screens/zip/zip_preview.h"

#include "nav/nav.h"
#include "screens/viewer/text_view.h"
#include "screens/viewer/viewer_bar.h"
#include "screens/viewer/viewer_parts.h"
#include "screens/viewer/zoom_image.h"
#include "ui/theme.h"
#include "widgets/ui.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

ZipPreview::ZipPreview(ZipEntry entry, QByteArray bytes, ViewKind kind,
                         std::function<void()> onSave, QWidget* parent)
    : Page(parent), m_entry(std::move(entry)), m_kind(kind), m_bar(new viewer_screen::ViewerBar) {
    setObjectName(u"zipPreview"_s);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(m_entry.name());
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    const int barHeight = ui::st::viewerBar.size.height();
    if (kind == ViewKind::image) {
        // The reader decodes straight from `bytes`, so the buffer needs to live just until read()
        // returns.
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        // Applies the orientation stored in the image's metadata, so that a photo taken sideways
        // is shown upright.
        reader.setAutoTransform(true);
        const QImage image = reader.read();
        // Bytes that don't decode leave m_zoom null and set the message, which the label further
        // down shows in the picture's place.
        if (!image.isNull()) {
            m_zoom = new ZoomImage(8.0);
            m_zoom->setObjectName(u"zipImage"_s);
            m_zoom->setImage(image);
            col->addWidget(m_zoom, 1);
        } else {
            m_message = u"This image type can't be shown in the app."_s;
        }
    } else {
        const bool longer = bytes.size() > viewer_screen::kTextLimit;
        // The note gives the full size of the entry, not of the part shown.
        if (longer)
            m_note = u"Showing the first 1 MB of %1."_s.arg(util::formatBytes(bytes.size()));
        col->addWidget(viewer_screen::makeTextBody(viewer_screen::decodeText(bytes),
                                                   bytes.isEmpty(), m_note, barHeight),
                       1);
    }
    if (!m_message.isEmpty()) {
        auto* label = new QLabel(m_message);
        label->setObjectName(u"zipPreviewMessage"_s);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        label->setFont(ui::st::textPage.message.font());
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, viewer_parts::ink());
        label->setPalette(pal);
        col->addWidget(label, 1);
    }
    m_bar->setParent(this);
    m_bar->setTexts(m_entry.name(), util::formatBytes(bytes.size()) + u" · in ZIP"_s);
    auto* save = new ui::IconButton(util::Glyph::Download, u"Save"_s);
    save->setObjectName(u"saveButton"_s);
    save->setRole(ui::Role::OnAccent);
    connect(save, &QAbstractButton::clicked, this, [onSave] {
        // The callback may be empty; Save then does nothing.
        if (onSave) onSave();
    });
    m_bar->setActions({save});
    connect(m_bar, &viewer_screen::ViewerBar::backClicked, this, &ZipPreview::close_);
    m_bar->raise();
    setFocus();
}

// The navigator can pop this page only while it is on top. Otherwise the page deletes itself, and
// does so later because this runs inside a click signal of its own bar.
void ZipPreview::close_() {
    if (Navigator* nav = Navigator::instance(); nav && nav->top() == this)
        nav->pop();
    else
        deleteLater();
}

void ZipPreview::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgba(m_kind == ViewKind::text ? theme::viewerTextRgb
                                                                 : theme::viewerRgb));
}

void ZipPreview::resizeEvent(QResizeEvent*) {
    // Without this the bar would have no width or place, as no layout manages it.
    m_bar->setGeometry(0, 0, width(), m_bar->sizeHint().height());
    m_bar->raise();
}
