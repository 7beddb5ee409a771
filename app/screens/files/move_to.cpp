#include "screens/files/move_to.h"

#include "screens/files/file_list_view.h"
#include "screens/files/files_screen.h"
#include "screens/settings/folder_picker.h"
#include "task_util.h"
#include "ui/completion.h"
#include "widgets/accessible.h"
#include "widgets/overlay.h"
#include "widgets/ui.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace move_to {

namespace {

DragRunner& dragRunner() {
    static DragRunner runner;
    return runner;
}

QString countText(qsizetype n) {
    return u"%1 %2"_s.arg(n).arg(n == 1 ? "item"_L1 : "items"_L1);
}

// The picker's path ("" or a/b) as a listing prefix.
QString prefixOf(const QString& path) {
    return path.isEmpty() ? QString() : path + u'/';
}

// What a drag out of the list carries: the folder it leaves and its items.
struct Dragged {
    QString from;
    QList<DriveItem> items;
};

std::optional<Dragged> readDragged(const QMimeData* mime) {
    if (!mime || !mime->hasFormat(QLatin1StringView(kMimeType))) return std::nullopt;
    const QJsonObject o = QJsonDocument::fromJson(mime->data(QLatin1StringView(kMimeType))).object();
    Dragged d;
    d.from = o.value("from"_L1).toString();
    for (const QJsonValue& v : o.value("items"_L1).toArray()) {
        const QJsonObject i = v.toObject();
        DriveItem item;
        item.key = i.value("key"_L1).toString();
        item.name = i.value("name"_L1).toString();
        item.isFolder = i.value("isFolder"_L1).toBool();
        item.path = item.key;
        if (!item.key.isEmpty()) d.items << item;
    }
    if (d.items.isEmpty()) return std::nullopt;
    return d;
}

// Whether dropping `d` into `folder` would move anything: not into its own folder, not a
// folder into itself.
bool wouldMove(const Dragged& d, const QString& folder) {
    return !drive_move::pickRefusal(d.items, folder).has_value();
}

// Takes drags of the list's own rows over the folder rows and the crumbs: the target under
// the pointer is drawn as such, and a drop moves the items there. Everything else (files
// dragged from the desktop) passes on to the upload drop zone.
class DragMoves : public QObject {
public:
    // `area` is the screen's drop area (everything below the top bar), the widget that Qt
    // hands every drag over the list and the crumbs to.
    DragMoves(FilesScreen* screen, QWidget* area)
        : QObject(screen), m_screen(screen), m_area(area) {
        screen->listView()->setDragMoves(true);
        area->setAcceptDrops(true);
        area->installEventFilter(this);
        connect(screen->listView(), &FileListView::dragRequested, this,
                [this](int row) { startDrag(row); });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != m_area) return false;
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* e = static_cast<QDragMoveEvent*>(event);
            const std::optional<Dragged> d = readDragged(e->mimeData());
            if (!d) return false; // files from the desktop: an upload
            const QPoint pos = e->position().toPoint();
            const std::optional<QString> target = targetAt(pos, *d);
            showTarget(target ? std::optional<QPoint>(pos) : std::nullopt);
            if (target) {
                e->setDropAction(Qt::MoveAction);
                e->accept();
            } else if (event->type() == QEvent::DragEnter) {
                // Taken, so that the moves over the area keep coming, but nothing to drop on.
                e->setDropAction(Qt::IgnoreAction);
                e->accept();
            } else {
                e->ignore();
            }
            return true;
        }
        case QEvent::DragLeave:
            clearTargets();
            return false;
        case QEvent::Drop: {
            auto* e = static_cast<QDropEvent*>(event);
            const std::optional<Dragged> d = readDragged(e->mimeData());
            if (!d) return false;
            const std::optional<QString> target = targetAt(e->position().toPoint(), *d);
            clearTargets();
            if (!target || !m_screen) {
                e->ignore();
                return true;
            }
            e->setDropAction(Qt::MoveAction);
            e->accept();
            spawn(moveInto(m_screen, d->items, *target));
            return true;
        }
        default:
            return false;
        }
    }

private:
    // The folder row under `pos` (in the area), or -1.
    int rowAt(const QPoint& pos) const {
        FileListView* list = m_screen->listView();
        QWidget* port = list->viewport();
        if (!port->isVisible()) return -1;
        const QPoint at = port->mapFrom(m_area, pos);
        if (!port->rect().contains(at)) return -1;
        const QModelIndex idx = list->indexAt(at);
        return idx.isValid() ? idx.row() : -1;
    }

    // The crumb under `pos` (in the area), or null.
    QWidget* crumbAt(const QPoint& pos) const {
        QWidget* host = m_screen->crumbs();
        if (!host->isVisible()) return nullptr;
        const QPoint at = host->mapFrom(m_area, pos);
        if (!host->visibleRegion().contains(at)) return nullptr;
        for (QWidget* w = host->childAt(at); w && w != host; w = w->parentWidget())
            if (w->objectName() == "crumb"_L1) return w;
        return nullptr;
    }

    // The folder a drop at `pos` would move `d` into, or none: a folder row or a crumb
    // other than the folder the items are in, and never a folder into itself.
    std::optional<QString> targetAt(const QPoint& pos, const Dragged& d) const {
        if (!m_screen || d.from != m_screen->prefix()) return std::nullopt;
        if (const int row = rowAt(pos); row >= 0) {
            const DriveItem& item = m_screen->listView()->fileModel()->item(row);
            if (!item.isFolder || !wouldMove(d, item.key)) return std::nullopt;
            return item.key;
        }
        if (QWidget* crumb = crumbAt(pos)) {
            const QString folder = crumb->property("target").toString();
            if (wouldMove(d, folder)) return folder;
        }
        return std::nullopt;
    }

    void showTarget(std::optional<QPoint> pos) {
        m_screen->listView()->setDropRow(pos ? rowAt(*pos) : -1);
        QWidget* crumb = pos ? crumbAt(*pos) : nullptr;
        for (QWidget* c : m_screen->crumbs()->findChildren<QWidget*>(u"crumb"_s)) {
            const bool on = c == crumb;
            if (c->property("dropTarget").toBool() == on) continue;
            c->setProperty("dropTarget", on);
            c->update();
        }
    }

    void clearTargets() {
        if (m_screen) showTarget(std::nullopt);
    }

    void startDrag(int row) {
        if (!m_screen) return;
        FileListView* list = m_screen->listView();
        if (row < 0 || row >= list->fileModel()->rowCount()) return;
        const QList<DriveItem> items = itemsFor(m_screen, list->fileModel()->item(row));
        if (items.isEmpty()) return;
        auto* drag = new QDrag(list);
        drag->setMimeData(dragData(items, m_screen->prefix()));
        drag->setPixmap(badge(items));
        drag->setHotSpot(QPoint(-12, -12));
        QPointer<QDrag> guard(drag);
        // The drag runs its own event loop: the screen, and this with it, may be gone after.
        QPointer<DragMoves> self(this);
        if (const DragRunner& run = dragRunner())
            run(drag);
        else
            drag->exec(Qt::MoveAction, Qt::MoveAction);
        if (!self) return;
        // A drag cancelled with Escape, or dropped outside, leaves nothing drawn.
        clearTargets();
        if (guard) guard->deleteLater();
    }

    // What follows the pointer: the name, or the number of items.
    QPixmap badge(const QList<DriveItem>& items) const {
        const QString text = items.size() == 1 ? items.first().name : countText(items.size());
        const QFont font = theme::font(13, 600);
        const QFontMetrics fm(font);
        const QString shown = fm.elidedText(text, Qt::ElideMiddle, 240);
        const qreal dpr = m_screen->devicePixelRatioF();
        QPixmap pix(QSize(fm.horizontalAdvance(shown) + 24, fm.height() + 12) * dpr);
        pix.setDevicePixelRatio(dpr);
        pix.fill(Qt::transparent);
        QPainter p(&pix);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(theme::accent());
        const QRectF box(0, 0, pix.width() / dpr, pix.height() / dpr);
        p.drawRoundedRect(box, 8, 8);
        p.setPen(theme::active().onAccent);
        p.setFont(font);
        p.drawText(box, Qt::AlignCenter, shown);
        return pix;
    }

    QPointer<FilesScreen> m_screen;
    QWidget* m_area;
};

// One refused item in the sheet: its icon, name and the reason.
QWidget* refusalRow(const drive_move::Outcome& o) {
    auto* row = new QWidget;
    row->setObjectName(u"moveRefusal"_s);
    row->setAccessibleName(o.item.name + u": "_s + o.error.value_or(QString()));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(12, 8, 12, 8);
    line->setSpacing(12);
    line->addWidget(new ui::FileIcon(o.item.name, o.item.isFolder, 18), 0, Qt::AlignTop);
    auto* col = new QVBoxLayout;
    col->setSpacing(2);
    auto* name = new ui::Text(o.item.name, 14, 500);
    name->setObjectName(u"moveRefusalName"_s);
    name->setElided(true, Qt::ElideMiddle);
    col->addWidget(name);
    auto* why = new ui::Text(o.error.value_or(QString()), 12.5, 400, ui::Role::Muted);
    why->setObjectName(u"moveRefusalReason"_s);
    why->setWordWrap(true);
    col->addWidget(why);
    line->addLayout(col, 1);
    return row;
}

} // namespace

QString folderLabel(const QString& prefix) {
    QString p = prefix;
    if (p.endsWith(u'/')) p.chop(1);
    return p.isEmpty() ? u"My files"_s : u"/"_s + p;
}

QList<DriveItem> itemsFor(const FilesScreen* screen, const std::optional<DriveItem>& item) {
    QList<DriveItem> out;
    const QSet<QString>& selected = screen->selected();
    if (!item || selected.contains(item->key)) {
        for (const DriveItem& i : screen->items())
            if (selected.contains(i.key)) out << i;
        if (!out.isEmpty() || !item) return out;
    }
    out << *item;
    return out;
}

QMimeData* dragData(const QList<DriveItem>& items, const QString& from) {
    QJsonArray list;
    for (const DriveItem& i : items)
        list << QJsonObject{{"key"_L1, i.key}, {"name"_L1, i.name}, {"isFolder"_L1, i.isFolder}};
    auto* mime = new QMimeData;
    mime->setData(QLatin1StringView(kMimeType),
                  QJsonDocument(QJsonObject{{"from"_L1, from}, {"items"_L1, list}})
                      .toJson(QJsonDocument::Compact));
    // Dropped into a text field, the names.
    QStringList names;
    for (const DriveItem& i : items)
        names << i.name;
    mime->setText(names.join(u'\n'));
    return mime;
}

void setDragRunner(DragRunner runner) {
    dragRunner() = std::move(runner);
}

QCoro::Task<std::optional<QString>> pickDestination(QWidget* from, Api api, QList<DriveItem> items,
                                                    QString start) {
    const Completion<std::optional<QString>> answer;
    const QString title = items.size() == 1 ? u"Move \u201C%1\u201D to"_s.arg(items.first().name)
                                            : u"Move %1 to"_s.arg(countText(items.size()));
    co_await ui::showSheet(
        from,
        [&](std::function<void()> close) -> QWidget* {
            FolderBrowser::Options o;
            o.start = start;
            o.enterStart = true;
            o.title = title;
            o.allowRoot = true;
            o.labelFor = [](const QString& path) -> std::optional<QString> {
                return u"Move to "_s + folderLabel(prefixOf(path));
            };
            o.refusalFor = [items](const QString& path) {
                return drive_move::pickRefusal(items, prefixOf(path));
            };
            o.onPick = [answer, close](const QString& path) {
                answer.complete(prefixOf(path));
                close();
            };
            auto* browser = new FolderBrowser(api, o);
            browser->setObjectName(u"moveBrowser"_s);
            return browser;
        },
        0.85);
    answer.complete(std::nullopt);
    co_return co_await answer.wait();
}

QCoro::Task<void> moveTo(FilesScreen* screen, QList<DriveItem> items) {
    if (items.isEmpty()) co_return;
    QPointer<FilesScreen> self(screen);
    const std::optional<QString> folder =
        co_await pickDestination(screen, screen->api(), items, screen->prefix());
    if (!self || !folder) co_return;
    co_await moveInto(self, std::move(items), *folder);
}

QCoro::Task<void> moveInto(FilesScreen* screen, QList<DriveItem> items, QString folder) {
    if (items.isEmpty()) co_return;
    QPointer<FilesScreen> self(screen);
    const Api api = screen->api();
    const QList<drive_move::Outcome> outcomes = co_await drive_move::moveAll(api, items, folder);
    if (!self) co_return;
    QList<drive_move::Outcome> refused;
    QSet<QString> moved;
    for (const drive_move::Outcome& o : outcomes) {
        if (o.error) refused << o;
        else moved.insert(o.item.key);
    }
    if (!moved.isEmpty()) {
        // The keyboard stays where the first moved row was: on the row that now takes its
        // place, or the one above it at the end of the list.
        const QList<DriveItem>& shown = self->items();
        qsizetype first = -1;
        for (qsizetype i = 0; i < shown.size() && first < 0; ++i)
            if (moved.contains(shown.at(i).key)) first = i;
        std::optional<QString> focus;
        for (qsizetype i = first + 1; first >= 0 && i < shown.size() && !focus; ++i)
            if (!moved.contains(shown.at(i).key)) focus = shown.at(i).key;
        for (qsizetype i = first - 1; first >= 0 && i >= 0 && !focus; --i)
            if (!moved.contains(shown.at(i).key)) focus = shown.at(i).key;
        // Not while a sheet of refusals is about to take the keyboard: it hands it back to
        // the list when it closes.
        if (focus && refused.isEmpty()) self->focusAfterReload(*focus);
        self->unselect(moved);
        self->refreshAfterChange();
    }
    if (refused.isEmpty()) {
        util::toast(self, u"Moved %1 to %2"_s.arg(countText(moved.size()), folderLabel(folder)));
        co_return;
    }
    co_await showRefusals(self, refused, static_cast<int>(moved.size()), folder);
}

QCoro::Task<void> showRefusals(QWidget* from, QList<drive_move::Outcome> refused, int moved,
                               QString folder) {
    co_await ui::showSheet(from, [&](std::function<void()> close) -> QWidget* {
        auto* content = new QWidget;
        content->setObjectName(u"moveRefusals"_s);
        auto* col = new QVBoxLayout(content);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(8);
        const qsizetype n = refused.size();
        auto* title = new ui::Text(u"%1 couldn't be moved"_s.arg(countText(n)), 18, 600);
        title->setObjectName(u"sheetTitle"_s);
        col->addWidget(title);
        auto* summary = new ui::Text(moved > 0 ? u"%1 moved to %2."_s.arg(countText(moved),
                                                                         folderLabel(folder))
                                               : u"Nothing was moved."_s,
                                     13.5, 400, ui::Role::Muted);
        summary->setObjectName(u"moveRefusalSummary"_s);
        summary->setWordWrap(true);
        col->addWidget(summary);
        col->addSpacing(4);
        auto* panel = new ui::Panel;
        for (const drive_move::Outcome& o : refused)
            panel->addRow(refusalRow(o));
        // A long list scrolls inside the sheet; a short one takes its own height.
        auto* scroll = ui::bodyScroll();
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setWidget(panel);
        panel->setAutoFillBackground(false);
        scroll->viewport()->setAutoFillBackground(false);
        const int want = panel->sizeHint().height() + 2;
        const int room = from->window()->height() / 2;
        scroll->setFixedHeight(qMin(want, qMax(120, room)));
        col->addWidget(scroll);
        col->addSpacing(8);
        auto* ok = new ui::Button(u"OK"_s, ui::Button::Variant::Filled);
        ok->setObjectName(u"moveRefusalsClose"_s);
        ok->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        QObject::connect(ok, &QPushButton::clicked, content, [close] { close(); });
        col->addWidget(ok);
        ok->setFocus(Qt::OtherFocusReason);
        return content;
    });
}

void installDragMoves(FilesScreen* screen, QWidget* area) {
    new DragMoves(screen, area);
}

} // namespace move_to
