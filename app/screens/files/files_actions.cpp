/*
 * Carries out what a person does to the drive list: opens its menus as sheets, starts uploads,
 * imports and downloads, opens files, and accepts files dropped on the list. Menu rows hold
 * closures that start the matching function, with spawn where it is a coroutine. Renaming,
 * trashing and creating a folder first ask, then wrap the service call in a closure and hand it to
 * _run, which awaits it, reports the outcome and reloads on success. The screen may be destroyed
 * while a coroutine is suspended, so those that use it afterwards hold a QPointer and test it
 * first.
 */
#include "screens/files/files_actions.h"

#include "engine.h"
#include "nav/nav.h"
#include "screens/files/files_screen.h"
#include "screens/files/move_to.h"
#include "screens/files/upload_conflict.h"
#include "screens/sharing/share_screen.h"
#include "screens/viewer/viewer_screen.h"
#include "screens/zip/zip_screen.h"
#include "task_util.h"
#include "transfers/upload_queue.h"
#include "transfers/downloads.h"
#include "transfers/folder_download.h"
#include "widgets/message_area.h"
#include "widgets/overlay.h"
#include "widgets/ui.h"
#include "zip/zip_browser.h"

#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QTextLayout>
#include <QUrl>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace files_actions {

namespace {

// The item's name in the sheet's header: up to two lines, the second cut with an ellipsis.
class TwoLineName : public QWidget {
public:
    explicit TwoLineName(const QString& text) : m_text(text) {
        setObjectName(u"sheetTitle"_s);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }
    [[nodiscard]] QString text() const { return m_text; }
    // The height depends on how the name wraps, so the layout has to ask for it at the width it
    // really gives; sizeHint alone answers for a width of 200.
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    // One or two line spacings, from the same lines() that paintEvent draws, so the measured
    // height and the drawn text agree.
    [[nodiscard]] int heightForWidth(int w) const override {
        return static_cast<int>(lines(w).size()) * QFontMetrics(font_()).lineSpacing();
    }
    [[nodiscard]] QSize sizeHint() const override { return {200, heightForWidth(200)}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(Tok::of(this).foreground);
        p.setFont(font_());
        const QFontMetrics fm(font_());
        int y = 0;
        for (const QString& line : lines(width())) {
            p.drawText(QRect(0, y, width(), fm.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter,
                       line);
            y += fm.lineSpacing();
        }
    }

private:
    static QFont font_() { return theme::font(15, 600); }
    // Lays the name out one line at a time and stops at the second, so the result holds one or two
    // strings.
    [[nodiscard]] QStringList lines(int width) const {
        QTextLayout layout(m_text, font_());
        QTextOption option;
        // A file name without spaces has no word boundary to break at; it may then be broken
        // between any two characters instead of running past the edge.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        QStringList out;
        const QFontMetrics fm(font_());
        for (;;) {
            QTextLine line = layout.createLine();
            if (!line.isValid()) break;
            // The width has to be set before textLength() is read, as it decides how much text the
            // line takes. The minimum of 1 covers a widget that has no width yet.
            line.setLineWidth(qMax(1, width));
            // One string in the list means this is the second line. If the first took 20
            // characters, textStart() is 20 here, and everything from there on is elided to the
            // width.
            if (out.size() == 1) {
                // The second line takes the rest of the name, cut to fit.
                out << fm.elidedText(m_text.mid(line.textStart()), Qt::ElideRight, width);
                break;
            }
            // Trimming drops the space the line was broken at.
            out << m_text.mid(line.textStart(), line.textLength()).trimmed();
        }
        layout.endLayout();
        // A name that gives no line still counts as one empty line, which keeps the height above
        // zero.
        if (out.isEmpty()) out << QString();
        return out;
    }
    QString m_text;
};

// Built without a parent, so whoever takes the header also takes charge of it; the layouts make
// the widgets inside its children. A folder's detail line is just its kind, while a file's joins
// size and date.
QWidget* itemHeader(const DriveItem& item) {
    auto* header = new QWidget;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(12, 4, 12, 4);
    row->setSpacing(12);
    // Aligned to the top, the icon stays beside the first line when the name wraps to two.
    row->addWidget(new ui::FileIcon(item.name, item.isFolder, 20), 0, Qt::AlignTop);
    auto* col = new QVBoxLayout;
    col->setSpacing(2);
    col->addWidget(new TwoLineName(item.name));
    auto* detail = new ui::Text(item.isFolder ? u"Folder"_s
                                              : util::formatBytes(item.size) + u" · "_s +
                                                    util::formatDate(item.modified),
                                12.5, 400, ui::Role::Muted);
    detail->setObjectName(u"sheetSubtitle"_s);
    col->addWidget(detail);
    row->addLayout(col, 1);
    return header;
}

// A hairline between groups of a menu sheet.
class Divider : public QWidget {
public:
    Divider() {
        setFixedHeight(17);
        setObjectName(u"menuDivider"_s);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // One pixel at y 8 in a height of 17 leaves 8 above and 8 below. At a width of 300 the
        // line starts at 12 and is 276 long, inset like the header's margins.
        QPainter(this).fillRect(QRect(12, 8, width() - 24, 1), Tok::of(this).border);
    }
};

// A service change whose answer nobody reads.
QCoro::Task<void> discard(QCoro::Task<QJsonObject> change) {
    (void)co_await std::move(change);
}

// Both arguments are taken by value so that they live in the coroutine's own frame: the closure
// that calls this may be gone before the answer arrives.
QCoro::Task<QString> downloadAddress(Api api, QString key) {
    co_return co_await api.downloadUrl(std::move(key));
}

// Runs a change of the drive: on success its message and a fresh listing, on failure the
// error's text with the list left as it is.
QCoro::Task<void> _run(FilesScreen* screen, std::function<QCoro::Task<void>()> action,
                       QString success) {
    QPointer<FilesScreen> self(screen);
    std::optional<QString> failure;
    try {
        // `action` is a by-value parameter, so the closure and all it captured stay alive in this
        // frame until the change has finished.
        co_await action();
    } catch (...) {
        // std::current_exception() is only set inside the handler, so the text is taken here and
        // shown further down.
        failure = errorText(std::current_exception());
    }
    // By now the change has been made or has failed; with the screen gone, only the message and
    // the reload are dropped.
    if (!self) co_return;
    if (failure) {
        util::toast(self, *failure);
        co_return;
    }
    util::toast(self, success);
    self->refreshAfterChange();
}

// One action of an item, shared by the sheet and the context menu.
struct ItemAction {
    util::Glyph glyph;
    QString label;
    bool danger = false;
    std::function<void()> run;
};

// Gives a file six actions, the opening one first, and a folder the same list without it. Each
// closure owns a copy of the item and a guarded pointer, so it stays valid when the listing is
// reloaded and does nothing once the screen is gone.
QList<ItemAction> itemActions(FilesScreen* screen, const DriveItem& item) {
    QPointer<FilesScreen> guard(screen);
    QList<ItemAction> out;
    if (!item.isFolder) {
        // This decides only the icon and the wording; both cases run the same _openFile.
        const bool inApp = opensInApp(item);
        out << ItemAction{inApp ? util::Glyph::Eye : util::Glyph::ExternalLink,
                          inApp ? u"Open"_s : u"Open in browser"_s, false, [guard, item] {
                              if (guard) spawn(guard->_openFile(item));
                          }};
    }
    out << ItemAction{util::Glyph::Download, u"Download"_s, false, [guard, item] {
                          if (guard) _download(guard, item);
                      }};
    out << ItemAction{util::Glyph::Share, u"Share"_s, false, [guard, item] {
                          if (guard) _share(guard, item);
                      }};
    out << ItemAction{util::Glyph::Pencil, u"Rename"_s, false, [guard, item] {
                          if (guard) spawn(_rename(guard, item));
                      }};
    out << ItemAction{util::Glyph::FolderInput, u"Move to\u2026"_s, false, [guard, item] {
                          if (guard) spawn(move_to::moveTo(guard, move_to::itemsFor(guard, item)));
                      }};
    out << ItemAction{util::Glyph::Trash, u"Move to trash"_s, true, [guard, item] {
                          if (guard) spawn(_trash(guard, item));
                      }};
    return out;
}

// The overlay over the drop zone while a drag is over it; it takes neither clicks nor the
// drop itself.
class DropOverlay : public QWidget {
public:
    explicit DropOverlay(QWidget* parent) : QWidget(parent) {
        setObjectName(u"dropOverlay"_s);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }
    // Set by DropZone before the overlay is shown and read at each paint, so a change needs an
    // update() to become visible.
    QString destination;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = theme::accent();
        fill.setAlphaF(0.08f);
        p.setPen(QPen(theme::accent(), 2));
        p.setBrush(fill);
        // The pen is 2 wide and centred on the edge of the box, so an inset of 13 puts the outline
        // between 12 and 14 pixels from the border.
        const QRectF box = QRectF(rect()).adjusted(13, 13, -13, -13);
        p.drawRoundedRect(box, 16, 16);
        p.setPen(theme::accent());
        p.setFont(theme::font(16, 600));
        p.drawText(box.adjusted(16, 0, -16, 0), Qt::AlignCenter | Qt::TextWordWrap,
                   u"Drop to upload to "_s + destination);
    }
};

// Local paths of a drag from the desktop's file manager; empty for anything else.
QStringList localPaths(const QMimeData* mime) {
    // A mixed drag keeps its local entries and skips the rest: one file from disk together with
    // one web link gives a list of one path.
    QStringList out;
    if (!mime || !mime->hasUrls()) return out;
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile() && !url.toLocalFile().isEmpty()) out << url.toLocalFile();
    return out;
}

// Watches the area through an event filter, so the area needs no subclass of its own. Both this
// object and the overlay are children of the area and are deleted with it, which is why m_area and
// m_overlay can be plain pointers.
class DropZone : public QObject {
public:
    DropZone(FilesScreen* screen, QWidget* area)
        : QObject(area), m_screen(screen), m_area(area), m_overlay(new DropOverlay(area)) {
        // dragging() at the end of this file finds the zone by this name.
        setObjectName(u"dropZone"_s);
        // Without this Qt sends the area no drag events, and the filter would have nothing to see.
        area->setAcceptDrops(true);
        area->installEventFilter(this);
    }
    [[nodiscard]] bool dragging() const { return m_dragging; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != m_area) return false;
        switch (event->type()) {
        case QEvent::DragEnter: {
            auto* e = static_cast<QDragEnterEvent*>(event);
            // A drag without local files is left to the area itself. m_dragging stays false, so
            // the moves that follow are passed on as well.
            if (localPaths(e->mimeData()).isEmpty()) return false;
            e->acceptProposedAction();
            setDragging(true);
            return true;
        }
        case QEvent::DragMove: {
            auto* e = static_cast<QDragMoveEvent*>(event);
            if (!m_dragging) return false;
            e->acceptProposedAction();
            return true;
        }
        case QEvent::DragLeave:
            setDragging(false);
            return true;
        case QEvent::Drop: {
            auto* e = static_cast<QDropEvent*>(event);
            const QStringList paths = localPaths(e->mimeData());
            // A drop ends the drag without a DragLeave, so the overlay has to be hidden here too,
            // even when the drop turns out to hold no usable path.
            setDragging(false);
            if (paths.isEmpty()) return false;
            e->acceptProposedAction();
            if (m_screen) spawn(_dropped(m_screen, paths));
            return true;
        }
        case QEvent::Resize:
            // No layout manages the overlay, so it is fitted by hand. Returning false lets the
            // area handle its own resize afterwards.
            m_overlay->setGeometry(m_area->rect());
            return false;
        default:
            return false;
        }
    }

private:
    void setDragging(bool on) {
        m_dragging = on;
        if (on && m_screen) {
            const QString folder = m_screen->_folderArg();
            // An empty folder stands for the top of the drive and gets its display name; "Photos"
            // is shown as "/Photos".
            m_overlay->destination = folder.isEmpty() ? u"My files"_s : u"/"_s + folder;
            m_overlay->setGeometry(m_area->rect());
            // Widgets added to the area after the overlay would otherwise be painted over it.
            m_overlay->raise();
            m_overlay->show();
            // If the overlay is already visible, show() does nothing, and a new destination would
            // not be painted without this.
            m_overlay->update();
        } else {
            m_overlay->hide();
        }
    }

    // The zone belongs to the area, not to the screen, so the screen is held through a guarded
    // pointer.
    QPointer<FilesScreen> m_screen;
    QWidget* m_area;
    DropOverlay* m_overlay;
    bool m_dragging = false;
};

} // namespace

// 1 gives "Uploading 1 file" and 3 gives "Uploading 3 files". The callers below show it only for
// counts above zero.
QString uploadingText(int n) {
    return u"Uploading %1 %2"_s.arg(n).arg(n == 1 ? "file"_L1 : "files"_L1);
}

// The sheet is given a function that makes the rows, not the rows themselves; it works on its own
// copy of the item and returns an empty list if the screen has gone. The header is built at once,
// from the item as passed in.
void _actions(FilesScreen* screen, const DriveItem& item) {
    QPointer<FilesScreen> guard(screen);
    auto rows = [guard, item]() -> QList<QWidget*> {
        QList<QWidget*> out;
        if (!guard) return out;
        for (const ItemAction& a : itemActions(guard, item)) {
            auto* row = new ui::MenuRow(a.glyph, a.label, a.run, {}, a.danger);
            row->setObjectName(u"itemAction"_s);
            out << row;
        }
        return out;
    };
    spawn(ui::showMenuSheet(screen, rows, itemHeader(item)));
}

// Builds its rows through a function, as _actions does. Each row tests the guard again when it is
// chosen, since the screen may go away between the building of the sheet and the click.
void _addMenu(FilesScreen* screen) {
    QPointer<FilesScreen> guard(screen);
    auto rows = [guard]() -> QList<QWidget*> {
        if (!guard) return {};
        auto* caption = new ui::Text(u"Add to "_s + guard->_title(), 13, 600, ui::Role::Muted);
        caption->setObjectName(u"menuCaption"_s);
        caption->setContentsMargins(12, 0, 12, 6);
        auto row = [](util::Glyph glyph, const QString& label, const QString& subtitle,
                      std::function<void()> run) {
            auto* r = new ui::MenuRow(glyph, label, std::move(run), subtitle);
            r->setObjectName(u"uploadAction"_s);
            return r;
        };
        return {caption,
                row(util::Glyph::FileUp, u"Files"_s,
                    u"Pick files from this PC (or drag them here)"_s,
                    [guard] {
                        if (guard) spawn(_upload(guard));
                    }),
                row(util::Glyph::FolderUp, u"Upload folder"_s, u"Keeps the folders inside"_s,
                    [guard] {
                        if (guard) spawn(_uploadFolder(guard));
                    }),
                row(util::Glyph::Link, u"From URL"_s, u"The server downloads it for you"_s,
                    [guard] {
                        if (guard) spawn(_uploadFromLink(guard));
                    }),
                new Divider,
                row(util::Glyph::FolderPlus, u"New folder"_s, {}, [guard] {
                    if (guard) spawn(_newFolder(guard));
                })};
    };
    spawn(ui::showMenuSheet(screen, rows));
}

// A folder goes to FolderDownloads as a list of one. A file is given as a closure that asks for
// its address, with the Api object and the key captured by value, so fetching the address does not
// depend on the screen.
void _download(FilesScreen* screen, const DriveItem& item) {
    if (item.isFolder) {
        (void)FolderDownloads::start(ui::messageContext(screen), screen->api(), {item});
        return;
    }
    const Api api = screen->api();
    const QString key = item.key;
    // The key lets a later run ask a fresh address to continue an interrupted download.
    Downloads::start(ui::messageContext(screen), item.name,
                     [api, key] { return downloadAddress(api, key); }, QJsonObject{{"key"_L1, key}});
}

// Walks the listing and not the selection, so the items are taken in the order shown, and a
// selected key that is no longer listed is skipped.
void _downloadSelected(FilesScreen* screen) {
    QList<DriveItem> chosen;
    for (const DriveItem& i : screen->items())
        if (screen->selected().contains(i.key)) chosen << i;
    if (chosen.isEmpty()) return;
    // Safe for `chosen`, which holds copies of the items and not references into the screen's
    // list.
    screen->_clearSelection();
    if (chosen.size() == 1)
        _download(screen, chosen.first());
    else
        (void)FolderDownloads::start(ui::messageContext(screen), screen->api(), chosen);
}

bool opensInApp(const DriveItem& item) {
    return zip_browser::isZip(item) || viewer_screen::canView(item);
}

// With a Navigator the screen is pushed onto it; without one it opens as a window of its own.
// openViewer does the same.
void openZip(FilesScreen* screen, const DriveItem& item) {
    auto* zip = new ZipScreen(screen->api(), item);
    if (Navigator* nav = Navigator::instance())
        nav->push(zip);
    else
        zip->show();
}

void openViewer(FilesScreen* screen, const QList<DriveItem>& items, int index) {
    QPointer<FilesScreen> guard(screen);
    // The viewer may outlast the files screen, so its download and share callbacks go through the
    // guard and then do nothing.
    auto download = [guard](const DriveItem& item) {
        if (guard) _download(guard, item);
    };
    auto share = [guard](const DriveItem& item) {
        if (guard) _share(guard, item);
    };
    auto* viewer = new ViewerScreen(screen->api(), items, index, download, share);
    if (Navigator* nav = Navigator::instance())
        nav->push(viewer);
    else
        viewer->show();
}

void _share(FilesScreen* screen, const DriveItem& item) {
    if (Navigator* nav = Navigator::instance()) nav->push(new ShareScreen(screen->api(), item));
}

// The item is taken by value: a reference into the listing could dangle while the dialog is open.
QCoro::Task<void> _rename(FilesScreen* screen, DriveItem item) {
    QPointer<FilesScreen> self(screen);
    util::AskTextOptions options;
    options.initial = item.name;
    const QString title = u"Rename"_s;
    const std::optional<QString> name = co_await util::askText(screen, title, options);
    // Ends quietly if the dialog was cancelled, the name is blank or nothing was changed. Trimming
    // serves only this test; the name is sent as typed.
    if (!self || !name || name->trimmed().isEmpty() || *name == item.name) co_return;
    if (const std::optional<QString> refused = FilesScreen::refusedName(*name)) {
        util::toast(self, *refused);
        co_return;
    }
    const Api api = self->api();
    const QString newName = *name;
    // Nothing is sent yet: the request starts when _run calls the closure. The closure is a plain
    // function returning a task, so its captures are not needed across a suspension.
    std::function<QCoro::Task<void>()> change = [api, item, newName] {
        return discard(api.rename(item, newName));
    };
    const QString done = u"Renamed"_s;
    // Rebuilds the key the item will have, a folder's ending in a slash: with the parent "docs/"
    // and the name "b", a folder becomes "docs/b/" and a file "docs/b". It has to be set before
    // _run, which starts the reload.
    self->focusAfterReload(item.parent() + newName + (item.isFolder ? u"/"_s : QString()));
    co_await _run(self, std::move(change), done);
}

QCoro::Task<void> _trash(FilesScreen* screen, DriveItem item) {
    QPointer<FilesScreen> self(screen);
    const QString title = u"Move to trash?"_s;
    const QString message =
        u"\""_s + item.name + u"\" will be moved to Trash. You can restore it from the website."_s;
    const QString button = u"Move to trash"_s;
    const bool yes = co_await util::confirm(screen, title, message, button, true);
    if (!yes || !self) co_return;
    const Api api = self->api();
    std::function<QCoro::Task<void>()> change = [api, item] { return discard(api.trash(item)); };
    const QString done = u"Moved to trash"_s;
    // The row that takes the trashed item's place, or the one above it at the end.
    const QList<DriveItem>& shown = self->items();
    // Looked up only after the answer, as the list may have changed while the question was open.
    // If the item is no longer there, `at` equals the size of the list.
    const qsizetype at = std::find_if(shown.begin(), shown.end(),
                                      [&](const DriveItem& i) { return i.key == item.key; })
                         - shown.begin();
    // With three rows, trashing row 0 picks row 1, and trashing row 2 picks row 1 as well. A sole
    // row, or an item no longer listed, leaves the focus request out.
    if (at + 1 < shown.size()) self->focusAfterReload(shown.at(at + 1).key);
    else if (at > 0 && at < shown.size()) self->focusAfterReload(shown.at(at - 1).key);
    co_await _run(self, std::move(change), done);
}

QCoro::Task<void> _newFolder(FilesScreen* screen) {
    QPointer<FilesScreen> self(screen);
    util::AskTextOptions options;
    options.action = u"Create"_s;
    options.hint = u"Folder name"_s;
    const QString title = u"New folder"_s;
    const std::optional<QString> name = co_await util::askText(screen, title, options);
    if (!self || !name || name->isEmpty()) co_return;
    if (const std::optional<QString> refused = FilesScreen::refusedName(*name)) {
        util::toast(self, *refused);
        co_return;
    }
    const Api api = self->api();
    // The service takes the parent as the prefix itself, trailing slash included.
    const QString parent = self->prefix();
    const QString folder = *name;
    std::function<QCoro::Task<void>()> change = [api, parent, folder] {
        return discard(api.createFolder(parent, folder));
    };
    const QString done = u"Folder created"_s;
    // The new folder's key is the prefix, the name and a slash: "docs/" and "new" give
    // "docs/new/". As in _rename, this comes before the reload that _run starts.
    self->focusAfterReload(parent + folder + u'/');
    co_await _run(self, std::move(change), done);
}

QCoro::Task<void> _upload(FilesScreen* screen) {
    QPointer<FilesScreen> self(screen);
    int queued = 0;
    // Read before the first wait, so the files go to the folder that was open when the upload was
    // chosen, even if the user moves on while picking.
    const QString destination = screen->_folderArg();
    try {
        queued = co_await Engine::pickAndUpload(destination, std::nullopt,
                                                upload_conflict::asking(screen, screen->api()));
    } catch (...) {
        co_return; // a picker or queue failure shows nothing
    }
    if (queued > 0 && self) util::toast(self, uploadingText(queued) + u" in the background"_s);
}

// Unlike _upload, this reports a failure, and it also says so when nothing was queued, since a
// folder can be chosen and still hold no files.
QCoro::Task<void> _uploadFolder(FilesScreen* screen) {
    QPointer<FilesScreen> self(screen);
    int queued = 0;
    std::optional<QString> failure;
    const QString destination = screen->_folderArg();
    try {
        queued = co_await Engine::pickFolderAndUpload(
            destination, std::nullopt, upload_conflict::asking(screen, screen->api()));
    } catch (...) {
        failure = Engine::reason(std::current_exception());
    }
    if (!self) co_return;
    if (failure)
        util::toast(self, u"Couldn't open that folder: "_s + *failure);
    else if (queued > 0)
        util::toast(self, uploadingText(queued) + u" in the background"_s);
    else
        util::toast(self, u"No files found in that folder"_s);
}

QCoro::Task<void> _uploadFromLink(FilesScreen* screen) {
    QPointer<FilesScreen> self(screen);
    const auto isWebAddress = [](const QString& text) {
        return text.startsWith("http://"_L1) || text.startsWith("https://"_L1);
    };
    // The clipboard text is offered as the address only if it begins with one of the two schemes,
    // compared case-sensitively; any other text is left out of the form.
    const QString clip = QApplication::clipboard()->text().trimmed();
    const QString initial = isWebAddress(clip) ? clip : QString();
    if (!self) co_return;

    util::FormOptions options;
    options.message = u"Pelloria downloads the file on the server, so it doesn't use your "
                      u"phone's data."_s;
    options.action = u"Upload"_s;
    options.fields = {{u"importAddress"_s, u"https://example.com/photos.zip"_s, initial,
                       util::Glyph::Link, Qt::ImhUrlCharactersOnly},
                      {u"importName"_s, u"File name (optional)"_s, {}, std::nullopt, Qt::ImhNone}};
    // 0 is the index of the address field, which needs typing when it starts empty. With the
    // address already filled in, -1 selects neither field.
    options.focus = initial.isEmpty() ? 0 : -1;
    const QString title = u"Upload from URL"_s;
    const std::optional<QStringList> answer = co_await util::askForm(screen, title, options);
    if (!self || !answer) co_return;
    // The answers come in the order of options.fields: 0 is the address, 1 the optional name,
    // passed on as it is even when empty.
    const QString address = answer->value(0).trimmed();
    if (address.isEmpty()) co_return;
    if (!isWebAddress(address)) {
        util::toast(self, u"Enter a link starting with http:// or https://"_s);
        co_return;
    }
    const Api api = self->api();
    std::optional<QString> failure;
    // Read after the form has closed, so the import goes to the folder open at that moment.
    const QString folder = self->prefix();
    const QString name = answer->value(1);
    try {
        co_await api.importUrl(address, folder, name);
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (!self) co_return;
    // One message for either outcome. The list is not reloaded, because success here means only
    // that the import has started.
    util::toast(self, failure ? *failure : u"Import started. Track it in Uploads."_s);
}

// The paths are taken by value, since the drop event they came from is over before this coroutine
// finishes.
QCoro::Task<void> _dropped(FilesScreen* screen, QStringList paths) {
    QPointer<FilesScreen> self(screen);
    int queued = 0;
    const QString destination = screen->_folderArg();
    try {
        queued = co_await Desktop::enqueuePaths(std::move(paths), destination,
                                                upload_conflict::asking(screen, screen->api()));
    } catch (...) {
        // What was queued before the failure keeps uploading; nothing is shown.
        co_return;
    }
    if (queued > 0 && self) util::toast(self, uploadingText(queued));
}

// No pointer is kept, because the area owns the zone through its parent link.
void installDropZone(FilesScreen* screen, QWidget* area) {
    new DropZone(screen, area);
}

// Searches the children of the screen, so it sees only zones whose area sits inside the screen.
// The cast confirms the type, which the object name alone does not prove; the first zone found
// gives the answer, and without one it is false.
bool dragging(const FilesScreen* screen) {
    for (const QObject* o : screen->findChildren<QObject*>(u"dropZone"_s))
        if (const auto* zone = dynamic_cast<const DropZone*>(o)) return zone->dragging();
    return false;
}

} // namespace files_actions
