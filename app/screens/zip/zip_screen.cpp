/*
 * Browses a ZIP through a shared RemoteZip and opens or saves single entries. The state is the
 * current folder prefix, the loading flag, the error and the remembered password, and redraw()
 * rebuilds the page from it after a change. Opening or saving an entry passes through
 * _unlockedWithProgress(), which asks for a password where needed and runs each attempt under a
 * busy card. The work is done in coroutines that can outlast the screen, so they hold the archive
 * and their results by shared pointers and check a QPointer before they touch a member again.
 */
#include "screens/zip/zip_screen.h"
#include "widgets/accessible.h"

#include "nav/nav.h"
#include "screens/files/list_header.h"
#include "screens/viewer/viewer_screen.h"
#include "screens/zip/zip_list_model.h"
#include "screens/zip/zip_preview.h"
#include "screens/zip/zip_row_delegate.h"
#include "task_util.h"
#include "desktop/show_in_folder.h"
#include "transfers/upload_queue.h"
#include "transfers/downloads.h"
#include "ui/completion.h"
#include "widgets/overlay.h"
#include "widgets/ui.h"
#include "zip/streamed_file.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QScopeGuard>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

const QString kNoticeLocked =
    u"Password protected. You can see the file names; opening a file asks for the password."_s;
const QString kNoticeUnlocked = u"Password protected. Unlocked for now."_s;

QIcon glyphIcon(const QWidget* host, util::Glyph glyph) {
    const qreal dpr = host ? host->devicePixelRatioF() : 1.0;
    const ui::ZipScreenStyle& s = ui::st::zipScreen;
    // The pixmap is sized in device pixels and then told its ratio, so that painting below stays
    // in logical units. An icon of 20 at a ratio of 1.5 gets 30 pixels a side and stays sharp.
    QPixmap pm(QSize(s.menuIcon, s.menuIcon) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    ui::paintGlyph(p, QRectF(0, 0, s.menuIcon, s.menuIcon), glyph, Tok::of(host).muted, s.menuGlyph);
    return QIcon(pm);
}

} // namespace

ZipScreen::ZipScreen(AddressFor addressFor, DriveItem item, QWidget* parent)
    : Page(parent), m_addressFor(std::move(addressFor)), m_item(std::move(item)),
      m_title(new ui::Text(QString(), ui::st::zipScreen.title)),
      m_subtitle(new ui::Text(QString(), ui::st::zipScreen.subtitle, ui::Role::Muted)), m_body(new QStackedWidget),
      m_stateScroll(ui::bodyScroll()), m_model(new ZipListModel(this)), m_list(new QListView) {
    setObjectName(u"zipScreen"_s);
    // The reader asks for the address again whenever the server refuses an expired one.
    m_zip = std::make_shared<RemoteZip>(
        [source = m_addressFor, key = m_item.key]() -> QCoro::Task<QString> {
            // Works on its own copies of the source and the key, not on the screen: a running read
            // shares the RemoteZip and may ask for an address after the screen has gone.
            QCoro::Task<QString> asked = source(key);
            co_return co_await std::move(asked);
        });

    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto* bar = new ui::TopBar;
    auto* back = new ui::IconButton(util::Glyph::ArrowLeft, u"Back"_s);
    back->setObjectName(u"backButton"_s);
    connect(back, &QAbstractButton::clicked, this, [this] {
        // _back() is true only at the root; in a folder it has already moved up, and the screen
        // stays.
        if (_back()) close_();
    });
    bar->setLeading(back);
    auto* titles = new QWidget;
    auto* titleCol = new QVBoxLayout(titles);
    titleCol->setContentsMargins(0, 0, 0, 0);
    titleCol->setSpacing(0);
    m_title->setElided(true);
    m_title->setObjectName(u"zipTitle"_s);
    m_subtitle->setElided(true);
    m_subtitle->setObjectName(u"zipSubtitle"_s);
    titleCol->addStretch(1);
    titleCol->addWidget(m_title);
    titleCol->addWidget(m_subtitle);
    titleCol->addStretch(1);
    bar->setTitle(titles);
    col->addWidget(bar);

    // The pages are chosen by index through SpinnerPage, StatePage and ListPage, so the order in
    // which they are added here has to match those values.
    m_body->addWidget(ui::spinnerPage(ui::st::zipScreen.spinnerPage));
    m_stateScroll->setWidgetResizable(true);
    m_stateScroll->setFrameShape(QFrame::NoFrame);
    m_body->addWidget(m_stateScroll);
    m_list->setObjectName(u"zipList"_s);
    m_list->setAccessibleName(u"Archive contents"_s);
    m_list->setModel(m_model);
    m_list->setItemDelegate(new ZipRowDelegate(m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setMouseTracking(true);
    m_list->setResizeMode(QListView::Adjust);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    // For Enter and Return, which eventFilter() turns into activate(), the same path a click
    // takes.
    m_list->installEventFilter(this);
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex& i) { activate(i.row()); });
    auto* listPage = new QWidget;
    auto* listCol = new QVBoxLayout(listPage);
    listCol->setContentsMargins(0, ui::st::zipScreen.listTop, 0, 0);
    listCol->setSpacing(0);
    m_header = new ListHeader;
    m_header->setFramed(false);
    listCol->addWidget(m_header);
    listCol->addWidget(m_list);
    // The stored choice is set before any rows exist, so the model just remembers it and the first
    // setRows() already sorts by it.
    const file_sort::Choice chosen = file_sort::load(u"zip"_s);
    m_model->setSort(chosen);
    m_header->setSort(chosen);
    connect(m_header, &ListHeader::sortRequested, this, [this](file_sort::Choice c) {
        m_model->setSort(c);
        m_header->setSort(c);
        file_sort::save(u"zip"_s, c);
    });
    m_body->addWidget(listPage);
    col->addWidget(m_body, 1);

    // Comes after all the widgets are in place, because redraw() writes to the titles, the state
    // page and the stack.
    redraw();
    spawn(_load());
}

ZipScreen::ZipScreen(const Api& api, DriveItem item, QWidget* parent)
    : ZipScreen([api](QString key) { return api.downloadUrl(std::move(key)); }, std::move(item),
                parent) {}

ZipScreen::~ZipScreen() = default;

QString ZipScreen::titleText() const {
    return m_title->text();
}

QString ZipScreen::subtitleText() const {
    return m_subtitle->text();
}

// The navigator can pop only its top page; a screen that is not on top, or runs without a
// navigator, deletes itself once control is back in the event loop.
void ZipScreen::close_() {
    if (Navigator* nav = Navigator::instance(); nav && nav->top() == this)
        nav->pop();
    else
        deleteLater();
}

bool ZipScreen::handleBack() {
    // Inside a folder the back action goes up and keeps the screen; at the root it leaves.
    return !_back();
}

bool ZipScreen::_back() {
    if (m_prefix.isEmpty()) return true;
    m_prefix = zip_browser::parentPrefix(m_prefix);
    redraw();
    return false;
}

// The prefix is either empty or ends in a slash: entering "old" from "docs/" gives "docs/old/".
// Both the next call and the subtitle in redraw() count on that slash.
void ZipScreen::_enter(const QString& folder) {
    // `folder` can refer to text inside the model's rows, which redraw() replaces, so it must not
    // be used after that call.
    m_prefix += folder + u'/';
    redraw();
}

zip_browser::Children ZipScreen::_children() const {
    return zip_browser::children(m_zip->entries(), m_prefix);
}

// Runs at the start and again for each "Try again". The first redraw() shows the spinner, the
// second the list or the error.
QCoro::Task<void> ZipScreen::_load() {
    QPointer<ZipScreen> self(this);
    m_loading = true;
    m_error.reset();
    redraw();
    // A reference of its own keeps the reader alive through the wait, even if the screen is
    // deleted meanwhile.
    const std::shared_ptr<RemoteZip> zip = m_zip;
    // Drops what an earlier try may have left, so that a retry starts from an empty list.
    zip->entries().clear();
    // Held in a local until the check below, since m_error is gone if the screen is.
    std::optional<QString> failure;
    try {
        QCoro::Task<void> opening = zip->open(m_item.size);
        co_await std::move(opening);
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (!self) co_return;
    m_error = failure;
    m_loading = false;
    redraw();
}

void ZipScreen::redraw() {
    m_title->setText(m_item.name);
    // The trailing slash is cut and a leading one added: "docs/old/" is shown as "/docs/old".
    m_subtitle->setText(m_prefix.isEmpty() ? u"ZIP · "_s + util::formatBytes(m_item.size)
                                           : u"/"_s + m_prefix.left(m_prefix.size() - 1));
    const auto showState = [this](QWidget* state) {
        // setWidget() would delete the old page at once, possibly while its retry button is still
        // handling the click. Taking it out first lets the deletion wait for the event loop.
        if (QWidget* old = m_stateScroll->takeWidget()) old->deleteLater();
        m_stateScroll->setWidget(state);
        m_body->setCurrentIndex(StatePage);
    };
    // Loading wins over an error, and an error over the contents, so the entries are read only
    // after an open that succeeded.
    if (m_loading) {
        m_body->setCurrentIndex(SpinnerPage);
    } else if (m_error) {
        auto* retry = new ui::Button(u"Try again"_s, ui::Button::Variant::Outlined);
        retry->setObjectName(u"retryButton"_s);
        connect(retry, &QPushButton::clicked, this, [this] { spawn(_load()); });
        showState(
            new ui::EmptyState(util::Glyph::Archive, u"Couldn't open this ZIP"_s, *m_error, retry));
    } else {
        const zip_browser::Children children = _children();
        if (children.folders.isEmpty() && children.files.isEmpty()) {
            showState(new ui::EmptyState(util::Glyph::FolderOpen, u"Empty"_s,
                                         u"There is nothing in here."_s));
        } else {
            std::optional<QString> notice;
            // The notice belongs to the root alone, and its wording depends on whether a password
            // is remembered.
            if (m_prefix.isEmpty() && zip_browser::anyEncrypted(m_zip->entries()))
                notice = m_password ? kNoticeUnlocked : kNoticeLocked;
            m_model->setRows(notice, children);
            // The rows may be those of another folder, for which the old scroll position means
            // nothing.
            m_list->scrollToTop();
            m_body->setCurrentIndex(ListPage);
        }
    }
    emit shown();
}

bool ZipScreen::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // The event is consumed here so that the list doesn't act on the same key as well.
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && m_list->currentIndex().isValid()) {
            activate(m_list->currentIndex().row());
            return true;
        }
    }
    return Page::eventFilter(watched, event);
}

// Folders are entered and files opened; the notice and the end do nothing. _openEntry() takes its
// entry by value, so it keeps a copy when a later redraw() replaces the row.
void ZipScreen::activate(int row) {
    if (row < 0 || row >= m_model->rowCount()) return;
    const ZipListModel::Row& r = m_model->row(row);
    if (r.kind == ZipListModel::RowKind::Folder)
        _enter(r.text);
    else if (r.kind == ZipListModel::RowKind::File)
        spawn(_openEntry(r.entry));
}

QCoro::Task<void> ZipScreen::_info(ZipEntry entry, QString message) {
    const ui::ZipScreenStyle& s = ui::st::zipScreen;
    auto* header = new QWidget;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(s.infoMargins);
    row->setSpacing(s.infoSpacing);
    row->addWidget(new ui::FileIcon(entry.name(), false, s.infoIcon), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(s.infoTextSpacing);
    auto* name = new ui::Paragraph(entry.name(), s.infoName);
    name->setObjectName(u"zipInfoName"_s);
    // At most two lines: a long name is cut rather than pushing the sheet up.
    name->setMaximumHeight(QFontMetrics(s.infoName.font()).lineSpacing() * s.infoNameLines + s.infoNameRoom);
    texts->addWidget(name);
    auto* meta = new ui::Text(zip_browser::meta(entry), s.infoMeta, ui::Role::Muted);
    meta->setObjectName(u"zipInfoMeta"_s);
    meta->setElided(true);
    texts->addWidget(meta);
    row->addLayout(texts, 1);

    QPointer<ZipScreen> self(this);
    // Methods 0 (stored) and 8 (deflate) are the ones handled here, as in _openEntry(). For other
    // methods the sheet has just the message and no save row.
    const bool canSave = entry.method == 0 || entry.method == 8;
    // The builder holds copies of the message and the entry, and its save row checks `self` when
    // clicked, so neither relies on the screen still being there.
    QCoro::Task<void> sheet = ui::showMenuSheet(
        this,
        [message, entry, self, canSave] {
            auto* box = new QWidget;
            auto* boxCol = new QVBoxLayout(box);
            const ui::ZipScreenStyle& s = ui::st::zipScreen;
            boxCol->setContentsMargins(s.infoMessageMargins);
            auto* text = new ui::Paragraph(message, s.infoMessage, ui::Role::Foreground);
            text->setObjectName(u"zipInfoMessage"_s);
            boxCol->addWidget(text);
            QList<QWidget*> rows{box};
            if (canSave)
                rows << new ui::MenuRow(util::Glyph::Download, u"Save to Downloads"_s,
                                        [self, entry] {
                                            if (self) spawn(self->_save(entry));
                                        });
            return rows;
        },
        header);
    co_await std::move(sheet);
}

namespace {
// How an operation under the busy card ended: no error is success.
struct Outcome {
    std::exception_ptr error;
};
} // namespace

// Waits for whichever comes first, the operation's end or a cancel on the card. It returns
// normally on success and otherwise throws the operation's error, or ReadCancelled.
QCoro::Task<void> ZipScreen::_withProgress(Operation operation) {
    auto cancelled = std::make_shared<bool>(false);
    const Completion<Outcome> done;
    std::function<void()> close = ui::showBusy(this, [cancelled, done] {
        *cancelled = true;
        // The wait ends at once, while the operation itself runs on until it next looks at the
        // flag. Its own end then calls complete() a second time.
        done.complete({std::make_exception_ptr(ReadCancelled())});
    });
    // This lambda has no captures on purpose: the closure is a temporary that dies after the call,
    // while parameters are kept in the coroutine's frame.
    spawn([](Operation op, std::shared_ptr<bool> flag,
             Completion<Outcome> result) -> QCoro::Task<void> {
        // Nobody awaits this spawned task for its result, so an error is carried out as a value
        // and thrown again below.
        std::exception_ptr failure;
        try {
            // `op` has to live until the task ends, because a coroutine made from a lambda reads
            // its captures from that lambda. As a parameter of this coroutine it does.
            QCoro::Task<void> running = op(flag);
            co_await std::move(running);
        } catch (...) {
            failure = std::current_exception();
        }
        result.complete({failure});
    }(std::move(operation), cancelled, done));
    const std::exception_ptr failure = (co_await done.wait()).error;
    // Closed even when the screen has gone meanwhile: the card belongs to the window.
    close();
    if (failure) std::rethrow_exception(failure);
}

// True means that the work finished and the screen still exists. Other errors than a cancel are
// shown here as a toast, so callers only have to stop on false.
QCoro::Task<bool> ZipScreen::_unlockedWithProgress(ZipEntry entry, OperationFor operationFor) {
    QPointer<ZipScreen> self(this);
    // Holding a bare `this` depends on unlocked(), which checks after each wait that the screen
    // exists before it calls the attempt again.
    Attempt attempt = [this,
                       operationFor = std::move(operationFor)](std::optional<QString> password) {
        return _withProgress(operationFor(std::move(password)));
    };
    std::optional<QString> failure;
    bool done = false;
    try {
        QCoro::Task<bool> running = unlocked(entry, std::move(attempt));
        done = co_await std::move(running);
    } catch (const ReadCancelled&) {
        // Cancelled on the busy card: nothing to say.
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (!self) co_return false;
    if (failure) util::toast(this, *failure);
    co_return done;
}

// No value means that the dialog was cancelled; an empty field confirmed with Open is still an
// answer.
QCoro::Task<std::optional<QString>> ZipScreen::askPassword(QWidget* from, QString archiveName,
                                                           bool wrong) {
    // Shared between this coroutine, which reads it at the end, and the dialog's handlers, which
    // write it.
    auto answer = std::make_shared<QString>();
    const QString title = wrong ? u"Wrong password"_s : u"Password needed"_s;
    const QString message = wrong ? u"That password didn't work. Try again."_s
                                  : archiveName + u" is password protected."_s;
    QCoro::Task<bool> dialog = ui::showDialog(
        from, title,
        [message, answer](QVBoxLayout* body, QHBoxLayout* buttons,
                          std::function<void(bool)> finish) {
            auto* text = new ui::Text(message, ui::st::dialog.message, ui::Role::Muted);
            text->setWordWrap(true);
            text->setObjectName(u"dialogMessage"_s);
            body->addWidget(text);
            body->addSpacing(ui::st::dialog.afterMessage);
            auto* field = new QLineEdit;
            field->setObjectName(u"dialogField"_s);
            field->setPlaceholderText(u"ZIP password"_s);
            field->setEchoMode(QLineEdit::Password);
            field->setStyleSheet(u"lineedit-password-character: 8226;"_s);
            // No suggestions, no corrections, and nothing the input method may remember.
            field->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData |
                                       Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
            auto* eye =
                field->addAction(glyphIcon(field, util::Glyph::Eye), QLineEdit::TrailingPosition);
            eye->setObjectName(u"passwordEye"_s);
            eye->setToolTip(u"Show password"_s);
            QObject::connect(eye, &QAction::triggered, field, [field, eye] {
                // Reads the mode before changing it: if the text is hidden now, this click shows
                // it, and the icon and tooltip then offer the reverse.
                const bool show = field->echoMode() == QLineEdit::Password;
                field->setEchoMode(show ? QLineEdit::Normal : QLineEdit::Password);
                eye->setIcon(glyphIcon(field, show ? util::Glyph::EyeOff : util::Glyph::Eye));
                eye->setToolTip(show ? u"Hide password"_s : u"Show password"_s);
            });
            body->addWidget(field);
            auto* cancel = new ui::Button(u"Cancel"_s, ui::Button::Variant::Text);
            cancel->setObjectName(u"dialogCancel"_s);
            auto* open = new ui::Button(u"Open"_s, ui::Button::Variant::Filled);
            open->setObjectName(u"dialogConfirm"_s);
            buttons->addWidget(cancel);
            buttons->addWidget(open);
            // The text is stored before finish() is called, because the waiting coroutine reads
            // the answer once the dialog has ended.
            const auto submit = [field, answer, finish] {
                *answer = field->text();
                finish(true);
            };
            QObject::connect(cancel, &QPushButton::clicked, field, [finish] { finish(false); });
            QObject::connect(open, &QPushButton::clicked, field, submit);
            QObject::connect(field, &QLineEdit::returnPressed, field, submit);
            // Focus is set from the event loop, after the dialog has been put together. With the
            // field as context, the call is dropped if the field is destroyed first.
            QTimer::singleShot(0, field, qOverload<>(&QWidget::setFocus));
        });
    const bool ok = co_await std::move(dialog);
    if (!ok) co_return std::nullopt;
    co_return *answer;
}

// Repeats the attempt until it succeeds, the user cancels, another error is thrown or the screen
// goes. For an encrypted entry with no password yet it asks first, then tries; a refusal asks
// again under "Wrong password". With a remembered password the first try is made without asking,
// and an entry that is not encrypted is never asked about.
QCoro::Task<bool> ZipScreen::unlocked(ZipEntry entry, Attempt attempt) {
    QPointer<ZipScreen> self(this);
    bool refused = false;
    for (;;) {
        if (entry.encrypted() && (!m_password || refused)) {
            QCoro::Task<std::optional<QString>> asking = askPassword(this, m_item.name, refused);
            const std::optional<QString> answer = co_await std::move(asking);
            if (!self || !answer) co_return false;
            // Kept for the whole archive, so that the next encrypted entry is tried with it first.
            m_password = *answer;
            redraw(); // the notice now reads "Unlocked for now."
        }
        // Only noted in the handler, because co_await is not allowed inside a catch block; the
        // next prompt comes at the top of the loop.
        bool wrong = false;
        try {
            QCoro::Task<void> running = attempt(m_password);
            co_await std::move(running);
        } catch (const WrongPassword&) {
            // Only an encrypted entry can be refused; anything else is the error it says.
            if (!entry.encrypted()) throw;
            wrong = true;
        }
        // Checked before the loop goes round, as the next pass reads members again.
        if (!self) co_return false;
        if (!wrong) co_return true;
        refused = true;
    }
}

// Refuses by type, compression method and size before anything is read, and the sheet that
// explains it can still offer to save. Otherwise the entry is read into memory and shown in a
// ZipPreview.
QCoro::Task<void> ZipScreen::_openEntry(ZipEntry entry) {
    const ViewKind kind = viewer_screen::viewKind(entry.name());
    std::optional<QString> refusal;
    if (kind != ViewKind::image && kind != ViewKind::text)
        refusal = u"This file type can't be previewed inside a ZIP."_s;
    else if (entry.method != 0 && entry.method != 8)
        refusal = u"This file uses a compression type the app can't open."_s;
    else if (entry.size > zip_browser::kPreviewLimit)
        refusal = u"This file is too big to preview inside the ZIP."_s;
    if (refusal) {
        // Made before the wait: temporaries inside a co_await expression are not safe with
        // this compiler.
        QCoro::Task<void> sheet = _info(entry, *refusal);
        co_await std::move(sheet);
        co_return;
    }
    QPointer<ZipScreen> self(this);
    const std::shared_ptr<RemoteZip> zip = m_zip;
    auto bytes = std::make_shared<QByteArray>();
    // Makes a new operation for each password tried, all of them filling the same buffer.
    OperationFor read = [zip, entry, bytes](std::optional<QString> password) -> Operation {
        return [zip, entry, bytes, password](std::shared_ptr<bool> cancelled) -> QCoro::Task<void> {
            // An attempt that was refused may already have delivered some bytes; they must not end
            // up in front of the next attempt's.
            bytes->clear();
            RemoteZip::Output out = [bytes, cancelled](const char* data, qint64 length) {
                // Throwing from the output is what stops a cancelled read, so a cancel takes
                // effect when the next piece of data arrives.
                if (*cancelled) throw ReadCancelled();
                bytes->append(data, length);
            };
            QCoro::Task<void> reading = zip->readTo(entry, password, std::move(out));
            co_await std::move(reading);
        };
    };
    QCoro::Task<bool> reading = _unlockedWithProgress(entry, std::move(read));
    const bool done = co_await std::move(reading);
    if (!self || !done) co_return;
    // QByteArray shares its data, so this copies no content, and clearing the holder leaves
    // `content` intact.
    const QByteArray content = *bytes;
    bytes->clear();
    // The callback goes with the preview, so it carries its own copies of the entry and the bytes,
    // and does nothing once the screen has gone.
    auto onSave = [self, entry, content] {
        if (!self) return;
        // Runs from a button's signal, and an exception must not pass through Qt's event handling,
        // so a failed save becomes a toast.
        try {
            const QString path = _saveBytes(entry.name(), content);
            util::toastWithAction(self, u"Saved "_s + QFileInfo(path).fileName(),
                                  u"Show in folder"_s, [path] { Desktop::reveal(path); });
        } catch (...) {
            util::toast(self, errorText(std::current_exception()));
        }
    };
    auto* preview = new ZipPreview(entry, content, kind, onSave);
    if (Navigator* nav = Navigator::instance())
        nav->push(preview);
    else
        preview->show();
}

// Gives a name for the entry in `folder`, also taking into account the targets that other saves
// have reserved.
QString ZipScreen::_saveName(const QString& folder, const QString& entryName) {
    QString name = Desktop::safeName(entryName);
    // "." and ".." would name the folder itself or its parent, not a file in it.
    if (name == u"."_s || name == u".."_s) name = u"file"_s;
    return Downloads::_freeName(folder, name, Downloads::_inUse());
}

namespace {

// A file being written into the download folder: reserved under a free name while its
// bytes arrive in "<name>.part", renamed into place once complete, removed otherwise.
class SaveTarget {
public:
    explicit SaveTarget(const QString& entryName) : m_entryName(entryName) {
        m_folder = Downloads::folder();
        // mkpath() also succeeds when the folder already exists, so false is a real failure.
        if (!QDir().mkpath(m_folder))
            throw FileSystemError(u"Can't create the folder %1"_s.arg(m_folder), m_folder);
        m_target = QDir(m_folder).filePath(ZipScreen::_saveName(m_folder, entryName));
        // Reserved from the start, because until the rename only the ".part" file exists and
        // another save could pick the same name.
        Downloads::_inUse().insert(m_target);
        m_part = m_target + u".part"_s;
        m_out = std::make_unique<StreamedFile>(m_part);
        if (!m_out->open(QIODevice::WriteOnly | QIODevice::Truncate)) throw writeFailed();
        // The handler holds `this`, so the object must stay at one address; the deleted copy
        // operations below also rule out moving.
        m_write = m_out->output([this] { throw writeFailed(); });
    }
    ~SaveTarget() {
        Downloads::_inUse().remove(m_target);
        // Without a completed finish() the partial file goes. The stream is closed first, because
        // Windows doesn't remove a file that is still open.
        if (!m_done) {
            m_out.reset(); // waits for its writes and closes the file
            QFile::remove(m_part);
        }
    }
    SaveTarget(const SaveTarget&) = delete;
    SaveTarget& operator=(const SaveTarget&) = delete;

    // Written on the file's own thread; a slow disk pauses the read through flow().
    void write(const char* data, qint64 length) { m_write(data, length); }
    [[nodiscard]] RangeFlow* flow() { return m_out.get(); }
    // Completes the file; the path it was saved under.
    QString finish() {
        // All the bytes must be written before the rename, or an incomplete file would appear
        // under the final name.
        if (!m_out->finish()) throw writeFailed();
        // Another program may have taken the name meanwhile: the next free one then.
        QString saved = m_target;
        // QFile::rename() doesn't overwrite, so a taken name makes it fail and another one is
        // looked for, with nine tries at most. A failure while the name is free has some other
        // cause and is thrown at once.
        for (int attempt = 1; !QFile::rename(m_part, saved); ++attempt) {
            if (attempt > 8 || !QFileInfo::exists(saved))
                throw FileSystemError(u"Can't save %1"_s.arg(QDir::toNativeSeparators(saved)),
                                      saved);
            saved = QDir(m_folder).filePath(ZipScreen::_saveName(m_folder, m_entryName));
        }
        // Set only after the rename, so that an error on the way here still has the destructor
        // remove the partial file.
        m_done = true;
        return saved;
    }

private:
    [[nodiscard]] FileSystemError writeFailed() const {
        return FileSystemError(u"Can't write %1"_s.arg(QDir::toNativeSeparators(m_part)), m_part);
    }
    QString m_entryName;
    QString m_folder;
    QString m_target;
    QString m_part;
    std::unique_ptr<StreamedFile> m_out;
    RemoteZip::Output m_write;
    bool m_done = false;
};

} // namespace

// For bytes already in memory: one write, then the rename, all before it returns. Failures are
// thrown as FileSystemError.
QString ZipScreen::_saveBytes(const QString& name, const QByteArray& bytes) {
    SaveTarget target(name);
    target.write(bytes.constData(), bytes.size());
    return target.finish();
}

// Unlike _openEntry() it sets no limit on the size, since the entry is not held in memory.
QCoro::Task<void> ZipScreen::_save(ZipEntry entry) {
    QPointer<ZipScreen> self(this);
    const std::shared_ptr<RemoteZip> zip = m_zip;
    // Filled in by the operation and read here after the wait, so it belongs to both.
    auto saved = std::make_shared<QString>();
    OperationFor write = [zip, entry, saved](std::optional<QString> password) -> Operation {
        return [zip, entry, saved, password](std::shared_ptr<bool> cancelled) -> QCoro::Task<void> {
            // Streamed to disk, so that an entry of any size takes little memory.
            auto target = std::make_shared<SaveTarget>(entry.name());
            // The output shares ownership of the target. Each attempt creates its own, so a
            // refused password leaves no bytes in the file of the next one.
            RemoteZip::Output out = [target, cancelled](const char* data, qint64 length) {
                if (*cancelled) throw ReadCancelled();
                target->write(data, length);
            };
            QCoro::Task<void> reading = zip->readTo(entry, password, std::move(out), target->flow());
            co_await std::move(reading);
            // Catches a cancel that came after the last piece of data, when the output no longer
            // runs; otherwise the file would still be renamed into place.
            if (*cancelled) throw ReadCancelled();
            *saved = target->finish();
        };
    };
    QCoro::Task<bool> saving = _unlockedWithProgress(entry, std::move(write));
    const bool done = co_await std::move(saving);
    // The toast needs the screen as its host, so nothing is shown if the screen has gone, although
    // the file stays saved.
    if (!self || !done || saved->isEmpty()) co_return;
    const QString path = *saved;
    util::toastWithAction(this, u"Saved "_s + QFileInfo(path).fileName(), u"Show in folder"_s,
                          [path] { Desktop::reveal(path); });
}
