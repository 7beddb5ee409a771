/*
 * Builds the auto-upload settings and applies what the user changes there. DesktopSync holds the
 * settings; the panel keeps only the answer about starting with the system, and redraw() builds
 * its rows anew from the current values whenever a change is announced. The row handlers either
 * call DesktopSync directly or spawn a coroutine that asks the user first and applies the answer
 * afterwards. As the panel may be destroyed while such a coroutine is suspended, a QPointer is
 * tested before the widget is used again. The queue view sits outside the rebuilt column.
 */
#include "screens/settings/desktop_sync_settings.h"

#include "desktop/backup_rules.h"
#include "desktop/desktop_sync.h"
#include "screens/settings/backup_queue_view.h"
#include "screens/settings/folder_picker.h"
#include "task_util.h"
#include "transfers/upload_queue.h"
#include "ui/completion.h"
#include "widgets/overlay.h"
#include "widgets/reading_order.h"
#include "widgets/setting_row.h"
#include "widgets/ui.h"

#include <QCheckBox>
#include <QCoroSignal>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QPointer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

QString conflictLabel(ConflictChoice choice) {
    switch (choice) {
    case ConflictChoice::Replace: return u"Replace"_s;
    case ConflictChoice::Skip: return u"Skip"_s;
    // KeepBoth leaves the switch for the return below, which also gives the function a result for
    // a value outside the enum.
    case ConflictChoice::KeepBoth: break;
    }
    return u"Keep both"_s;
}

// The sheet that picks what auto-upload does with a name its drive folder already holds.
QCoro::Task<void> chooseOnConflict(QWidget* from) {
    const ConflictChoice now = DesktopSync::onConflict();
    co_await ui::showMenuSheet(from, [now] {
        QList<QWidget*> rows;
        const auto add = [&](ConflictChoice choice, util::Glyph glyph, const QString& subtitle) {
            // The choice in force shows a check mark in place of its own icon.
            auto* row = new ui::MenuRow(choice == now ? util::Glyph::Check : glyph,
                                        conflictLabel(choice),
                                        [choice] { DesktopSync::setOnConflict(choice); }, subtitle);
            row->setObjectName(u"syncConflictChoice"_s);
            rows << row;
        };
        add(ConflictChoice::KeepBoth, util::Glyph::Copy,
            u"Upload the new file as \u201Cname (1)\u201D"_s);
        add(ConflictChoice::Replace, util::Glyph::RotateCcw,
            u"The new file takes the place of the one on the drive"_s);
        add(ConflictChoice::Skip, util::Glyph::Close, u"Leave the file on the drive as it is"_s);
        return rows;
    });
}

QCoro::Task<std::optional<QString>> chooseWithDialog(QWidget* from) {
    auto* dialog = new QFileDialog(from ? from->window() : nullptr);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setLabelText(QFileDialog::Accept, u"Auto-upload this folder"_s);
    dialog->setWindowTitle(u"Auto-upload a folder"_s);
    // The answer is taken inside the dialog's own signal, while it still exists, and the
    // dialog is freed only after it has finished closing; a dialog that went away before
    // answering counts as cancelled.
    const Completion<std::optional<QString>> answer;
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, answer](int result) {
        const QStringList files = dialog->selectedFiles();
        if (result == QDialog::Accepted && !files.isEmpty()) answer.complete(files.first());
        else answer.complete(std::nullopt);
        dialog->deleteLater();
    });
    // This fires after an ordinary answer too, since deleteLater() ends in destroyed. The code
    // relies on the first complete() being the one that counts.
    QObject::connect(dialog, &QObject::destroyed, [answer] { answer.complete(std::nullopt); });
    dialog->open();
    co_return co_await answer.wait();
}

// Returns a reference to a static that is set on first use, so _setFolderChooser() can replace the
// chooser for all later calls.
DesktopSyncSettings::FolderChooser& chooser() {
    static DesktopSyncSettings::FolderChooser c = chooseWithDialog;
    return c;
}

constexpr qint64 kMegabyte = 1024 * 1024;

// The second line of a folder's row: where it goes, and what holds or filters it.
QString folderDetail(const SyncFolder& f) {
    // The remote path is held without a leading slash, which is added for display only. A paused
    // folder that goes to PC Backup/Photos with two exclusions reads "→ /PC Backup/Photos · Paused
    // · 2 exclusions".
    QString text = u"→ /"_s + f.remote;
    if (f.paused) text += u" · Paused"_s;
    if (!f.exclude.isEmpty())
        text += f.exclude.size() == 1 ? u" · 1 exclusion"_s
                                      : u" · %1 exclusions"_s.arg(f.exclude.size());
    // A limit of 0 means no limit, so nothing is said about it.
    if (f.maxBytes > 0) text += u" · up to "_s + util::formatBytes(f.maxBytes);
    return text;
}

// Turns "//a/b/" into "a/b" and leaves the slashes inside alone. A path of slashes alone becomes
// empty, which _add() takes as no usable destination.
QString stripSlashes(QString s) {
    while (s.startsWith(u'/'))
        s.remove(0, 1);
    while (s.endsWith(u'/'))
        s.chop(1);
    return s;
}

} // namespace

void DesktopSyncSettings::_setFolderChooser(FolderChooser c) {
    // An empty function brings the normal dialog back.
    chooser() = c ? std::move(c) : FolderChooser(chooseWithDialog);
}

QString DesktopSyncSettings::systemName() {
#if defined(Q_OS_WIN)
    // Decided when the program is built; a platform that is neither Windows nor macOS gets the
    // last name.
    return u"Windows"_s;
#elif defined(Q_OS_MACOS)
    return u"macOS"_s;
#else
    return u"Linux"_s;
#endif
}

DesktopSyncSettings::DesktopSyncSettings(Api api, QWidget* parent)
    : QWidget(parent), m_api(std::move(api)) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    m_col = new QVBoxLayout;
    m_col->setContentsMargins(0, 0, 0, 0);
    m_col->setSpacing(0);
    outer->addLayout(m_col);
    // Outside the redrawn part: the list keeps its place while uploads end.
    m_queue = new BackupQueueView;
    outer->addWidget(m_queue);
    DesktopSync::changes().onChange(this, [this] { redraw(); });
    // Draws the page at once, with the start switch disabled because m_starts has no value yet.
    // The coroutine below fills it in and draws again.
    redraw();
    // The pointer is passed as a parameter and not captured: parameters are copied into the
    // coroutine's frame, while captures live in the lambda object, which is gone at the end of
    // this statement.
    spawn([](QPointer<DesktopSyncSettings> self) -> QCoro::Task<void> {
        const bool on = co_await DesktopSync::startsWithWindows();
        if (!self) co_return;
        self->m_starts = on;
        self->redraw();
    }(this));
}

void DesktopSyncSettings::redraw() {
    // Created while the old widgets are still in place and destroyed on return, when the new ones
    // are there.
    const ui::KeepFocus keepFocus(this);
    while (QLayoutItem* item = m_col->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // The widget may be the very one whose click led here, as when the start switch calls
            // _toggleStart(), so it must not be deleted on the spot. Hiding it keeps it from
            // showing until the event loop frees it.
            w->hide();
            w->deleteLater();
        }
        // takeAt() hands over the layout item, which is separate from the widget and has to be
        // deleted as well.
        delete item;
    }
    m_col->addWidget(new ui::SectionLabel(u"Auto upload"_s));
    auto* panel = new ui::Panel;
    const QList<SyncFolder> folders = DesktopSync::folders();
    const auto muted = [] { return Tok::of().muted; };
    for (const SyncFolder& f : folders) {
        auto* row = new ui::SettingRow(new ui::GlyphIcon(util::Glyph::Folder, muted),
                                       QDir::toNativeSeparators(f.local), folderDetail(f));
        row->setObjectName(u"syncFolder"_s);
        row->setCursor(Qt::ArrowCursor);
        // A long path keeps its start and the folder's own name; the middle gives way.
        row->titleLabel()->setWordWrap(false);
        row->titleLabel()->setElided(true, Qt::ElideMiddle);
        row->subtitleLabel()->setWordWrap(false);
        row->subtitleLabel()->setElided(true, Qt::ElideMiddle);
        // The handlers run long after this function has returned, so they hold a copy of the path
        // and not a reference into the local list.
        const QString local = f.local;
        auto* hold = new ui::IconButton(f.paused ? util::Glyph::Play : util::Glyph::Pause,
                                        f.paused ? u"Resume auto-upload"_s
                                                 : u"Pause auto-upload"_s);
        hold->setObjectName(u"pauseSyncFolder"_s);
        // The click asks for the opposite of the state that the button was drawn with, so the
        // action matches its label.
        const bool paused = f.paused;
        connect(hold, &QAbstractButton::clicked, this,
                [local, paused] { DesktopSync::setFolderPaused(local, !paused); });
        row->addTrailing(hold);
        auto* rules = new ui::IconButton(util::Glyph::Settings, u"Exclusions and size limit"_s);
        rules->setObjectName(u"syncFolderRules"_s);
        connect(rules, &QAbstractButton::clicked, this, [this, local] { spawn(_editRules(local)); });
        row->addTrailing(rules);
        auto* stop = new ui::IconButton(util::Glyph::Close, u"Stop auto-upload"_s);
        stop->setObjectName(u"stopAutoUpload"_s);
        connect(stop, &QAbstractButton::clicked, this, [this, local] { spawn(_remove(local)); });
        row->addTrailing(stop);
        panel->addRow(row);
    }
    auto* add = new ui::SettingRow(
        new ui::GlyphIcon(util::Glyph::FolderPlus, [] { return theme::accent(); }),
        u"Add a folder"_s);
    add->setObjectName(u"addSyncFolder"_s);
    connect(add, &QAbstractButton::clicked, this, [this] { spawn(_add()); });
    panel->addRow(add);

    // Without a folder there is nothing to pause, so the row is left out.
    if (!folders.isEmpty()) {
        const bool held = DesktopSync::paused();
        auto* pause = new ui::SettingRow(
            new ui::GlyphIcon(held ? util::Glyph::Play : util::Glyph::Pause, muted),
            u"Pause backup"_s,
            held ? u"Paused: nothing is checked or uploaded until you turn this off"_s
                 : u"Holds auto-upload of every folder; uploads already running finish"_s,
            nullptr, ui::type::body.weight);
        pause->setObjectName(u"pauseBackup"_s);
        auto* pauseSwitch = new ui::Switch;
        pauseSwitch->setObjectName(u"pauseBackupSwitch"_s);
        pauseSwitch->setAccessibleName(u"Pause backup"_s);
        pauseSwitch->setChecked(held);
        // Reads the state at the time of the click and not the one drawn. It is connected to both
        // the row and its switch, so that either can be clicked.
        const auto flip = [] { DesktopSync::setPaused(!DesktopSync::paused()); };
        connect(pauseSwitch, &QAbstractButton::clicked, this, flip);
        connect(pause, &QAbstractButton::clicked, this, flip);
        pause->addTrailing(pauseSwitch);
        panel->addRow(pause);
    }

    auto* start = new ui::SettingRow(
        new ui::GlyphIcon(util::Glyph::Monitor, muted), u"Start with "_s + systemName(),
        u"Opens in the tray when you sign in, so auto-upload keeps running"_s, nullptr,
        ui::type::body.weight);
    start->setObjectName(u"startWithSystem"_s);
    auto* toggle = new ui::Switch;
    toggle->setObjectName(u"startSwitch"_s);
    // While the answer is unknown the switch shows off, and it is disabled together with its row
    // so that this is not taken for a setting.
    toggle->setChecked(m_starts.value_or(false));
    toggle->setEnabled(m_starts.has_value());
    start->setEnabled(m_starts.has_value());
    connect(toggle, &QAbstractButton::clicked, this, [this] { spawn(_toggleStart()); });
    connect(start, &QAbstractButton::clicked, this, [this] { spawn(_toggleStart()); });
    start->addTrailing(toggle);
    panel->addRow(start);

    auto* clash = new ui::SettingRow(new ui::GlyphIcon(util::Glyph::Copy, muted),
                                     u"When a name is taken"_s,
                                     conflictLabel(DesktopSync::onConflict()), nullptr,
                                     ui::type::body.weight);
    clash->setObjectName(u"syncOnConflict"_s);
    connect(clash, &QAbstractButton::clicked, this, [this] { spawn(chooseOnConflict(this)); });
    panel->addRow(clash);
    m_col->addWidget(panel);

    const QString text =
        folders.isEmpty()
            ? u"New files in the folders you add upload by themselves, sub-folders included."_s
            : QString::number(DesktopSync::uploadedCount()) +
                  u" files backed up. New files upload by themselves while Pelloria runs "
                  "(closing the window keeps it in the tray). Edited files are not uploaded "
                  "again."_s;
    const ui::SettingsPageStyle& page = ui::st::settingsPage;
    auto* note = new ui::Text(text, page.note, ui::Role::Muted);
    note->setObjectName(u"syncNote"_s);
    note->setWordWrap(true);
    note->setContentsMargins(page.noteMargins);
    m_col->addWidget(note);
    // The warning takes up room only when there is a text to show.
    if (const QString notice = DesktopSync::watchNotice(); !notice.isEmpty()) {
        auto* warn = new ui::Text(notice, page.notice, ui::Role::Danger);
        warn->setObjectName(u"watchNotice"_s);
        warn->setWordWrap(true);
        warn->setContentsMargins(page.noticeMargins);
        m_col->addWidget(warn);
    }
}

QCoro::Task<void> DesktopSyncSettings::_toggleStart() {
    // No value means that the first answer or an earlier change is still pending. Leaving here
    // keeps two changes from overlapping, even if a click gets through before the disabled switch
    // is drawn.
    if (!m_starts) co_return;
    QPointer<DesktopSyncSettings> self(this);
    const bool wanted = !*m_starts;
    // The system answers off the UI thread: until it has, the switch is held still rather
    // than showing a state nobody confirmed.
    m_starts.reset();
    redraw();
    co_await DesktopSync::setStartWithWindows(wanted);
    // The state is read back and not assumed to equal the wanted one. If the system did not take
    // the change, the switch returns to what really holds.
    const bool now = co_await DesktopSync::startsWithWindows();
    // The panel may have been closed during either wait; its members must not be touched then.
    if (!self) co_return;
    m_starts = now;
    redraw();
}

QCoro::Task<void> DesktopSyncSettings::_editRules(QString local) {
    QPointer<DesktopSyncSettings> self(this);
    std::optional<SyncFolder> folder;
    // Looks the folder up by path and copies it, because the row that was clicked may be older
    // than the current list. If the folder is gone, no dialog opens.
    for (const SyncFolder& f : DesktopSync::folders())
        if (f.local == local) folder = f;
    if (!folder) co_return;
    // Both values live in shared pointers, so the fields can write to them while the dialog is
    // open and they can still be read here once its widgets are gone.
    auto patterns = std::make_shared<QString>(folder->exclude.join(u'\n'));
    // Rounds up to whole megabytes, so that a small limit does not turn into 0, which means no
    // limit. One byte gives 1, 1.5 MB gives 2, and 0 stays 0.
    auto megabytes = std::make_shared<int>(int((folder->maxBytes + kMegabyte - 1) / kMegabyte));
    // The builder may capture by reference because this coroutine's frame, with its locals, stays
    // alive while it is suspended here. The signal handlers inside copy what they need, since they
    // run after the builder has returned.
    const bool yes = co_await ui::showDialog(
        this, u"Exclusions and size limit"_s,
        [&](QVBoxLayout* body, QHBoxLayout* buttons, std::function<void(bool)> finish) {
            const ui::AutoUploadDialogStyle& s = ui::st::autoUploadDialog;
            auto* path = new ui::Text(QDir::toNativeSeparators(local), s.path, ui::Role::Muted);
            path->setWordWrap(true);
            body->addWidget(path);
            body->addSpacing(s.sectionGap);
            body->addWidget(new ui::Text(u"Leave out"_s, s.heading));
            body->addSpacing(s.headingGap);
            auto* edit = new QPlainTextEdit(*patterns);
            edit->setObjectName(u"syncExclude"_s);
            edit->setProperty("variant", u"field"_s);
            edit->setAccessibleName(u"Leave out, one pattern per line"_s);
            edit->setPlaceholderText(u"*.tmp\nnode_modules/"_s);
            // Tab moves on to the next field instead of being typed into the patterns, so the
            // dialog can be used by keyboard alone.
            edit->setTabChangesFocus(true);
            edit->setFixedHeight(QFontMetrics(edit->font()).lineSpacing() * 5 + 12);
            QObject::connect(edit, &QPlainTextEdit::textChanged, edit,
                             [edit, patterns] { *patterns = edit->toPlainText(); });
            body->addWidget(edit);
            body->addSpacing(s.headingGap);
            auto* hint = new ui::Text(
                u"One pattern per line, matched inside this folder: *.tmp for names, "
                "node_modules/ for a folder at any depth, raw/*.cr2 for a path from the top."_s,
                s.hint, ui::Role::Muted);
            hint->setWordWrap(true);
            body->addWidget(hint);
            body->addSpacing(s.sectionGap);
            body->addWidget(new ui::Text(u"Largest file"_s, s.heading));
            body->addSpacing(s.headingGap);
            auto* size = new QSpinBox;
            size->setObjectName(u"syncMaxSize"_s);
            size->setAccessibleName(u"Largest file, in MB"_s);
            size->setRange(0, 1024 * 1024);
            // Qt shows this text in place of the number at the lowest value, here 0, which is also
            // how a missing limit is stored.
            size->setSpecialValueText(u"No limit"_s);
            size->setSuffix(u" MB"_s);
            size->setValue(*megabytes);
            QObject::connect(size, &QSpinBox::valueChanged, size,
                             [megabytes](int v) { *megabytes = v; });
            body->addWidget(size);
            body->addSpacing(s.headingGap);
            auto* sizeHint = new ui::Text(
                u"Larger files stay on this computer and are listed under Waiting and failed. "
                "Changes apply from the next check; nothing on Pelloria is removed."_s,
                s.hint, ui::Role::Muted);
            sizeHint->setWordWrap(true);
            body->addWidget(sizeHint);
            auto* cancel = new ui::Button(u"Cancel"_s, ui::Button::Variant::Text);
            cancel->setObjectName(u"dialogCancel"_s);
            auto* ok = new ui::Button(u"Save"_s, ui::Button::Variant::Filled);
            ok->setObjectName(u"dialogConfirm"_s);
            QObject::connect(cancel, &QPushButton::clicked, cancel, [finish] { finish(false); });
            QObject::connect(ok, &QPushButton::clicked, ok, [finish] { finish(true); });
            buttons->addWidget(cancel);
            buttons->addWidget(ok);
        });
    // From here on only the coroutine's own values and static calls are used, so saving does not
    // depend on the panel still being there.
    if (!yes) co_return;
    // The limit goes back to bytes: 5 becomes 5242880 and 0 stays 0. A limit that was rounded up
    // for the field is stored in its rounded form, even if only the patterns were edited.
    DesktopSync::setFolderRules(local, BackupExclusions::parse(*patterns),
                                qint64(*megabytes) * kMegabyte);
}

// The path is taken by value, so the coroutine has its own copy while the question is open and the
// row that started it may be redrawn.
QCoro::Task<void> DesktopSyncSettings::_remove(QString local) {
    QPointer<DesktopSyncSettings> self(this);
    const bool yes = co_await util::confirm(
        this, u"Stop auto-upload?"_s,
        u"New files in "_s + QDir::toNativeSeparators(local) +
            u" will no longer upload. Files already on Pelloria stay there."_s,
        u"Stop"_s, true);
    if (!yes) co_return;
    // The list is searched only after the answer, so a folder that has left it in the meantime is
    // simply not found.
    for (const SyncFolder& f : DesktopSync::folders())
        if (f.local == local) co_await DesktopSync::remove(f);
}

QCoro::Task<void> DesktopSyncSettings::_add() {
    QPointer<DesktopSyncSettings> self(this);
    std::optional<QString> chosen = co_await chooser()(this);
    // A typed path may end in a separator; the folder's name is its last piece.
    while (chosen && chosen->size() > 1 && (chosen->endsWith(u'/') || chosen->endsWith(u'\\')))
        chosen->chop(1);
    // The loop above stops at one character, so a lone "/" is kept. The panel is checked as well,
    // because its m_api and the dialog's parent are needed next.
    if (!chosen || chosen->isEmpty() || !self) co_return;
    const QString name = Desktop::safeName(Desktop::_baseName(*chosen));
    // For the name Photos the suggestion is PC Backup/Photos. As elsewhere it has no leading
    // slash; the button adds one for display.
    auto remote = std::make_shared<QString>(u"PC Backup/"_s + name);
    auto existing = std::make_shared<bool>(true);
    // A copy for the handlers, so that they do not have to reach through the panel for it.
    const Api api = m_api;
    const bool yes = co_await ui::showDialog(
        this, u"Auto-upload folder"_s,
        [&](QVBoxLayout* body, QHBoxLayout* buttons, std::function<void(bool)> finish) {
            const ui::AutoUploadDialogStyle& s = ui::st::autoUploadDialog;
            auto* path = new ui::Text(QDir::toNativeSeparators(*chosen), s.path, ui::Role::Muted);
            path->setWordWrap(true);
            body->addWidget(path);
            body->addSpacing(s.sectionGap);
            body->addWidget(new ui::Text(u"Upload to"_s, s.heading));
            body->addSpacing(s.headingGap);
            auto* dest = new ui::Button(u"/"_s + *remote, ui::Button::Variant::Outlined);
            dest->setObjectName(u"uploadTo"_s);
            dest->setLeadingGlyph(util::Glyph::Folder);
            body->addWidget(dest);
            // The folder picker is awaited, and this dialog may close in the meantime. The guarded
            // pointer then turns null and the picked folder is dropped.
            QPointer<ui::Button> destGuard(dest);
            QObject::connect(dest, &QPushButton::clicked, dest, [destGuard, remote, api] {
                spawn([](QPointer<ui::Button> d, std::shared_ptr<QString> r,
                         Api a) -> QCoro::Task<void> {
                    const std::optional<QString> picked = co_await showFolderPicker(d, a, *r);
                    // A cancelled picker leaves the destination as it was. So does picking the top
                    // of the drive, because "/" is empty once its slashes are stripped.
                    if (!d || !picked || stripSlashes(*picked).isEmpty()) co_return;
                    *r = stripSlashes(*picked);
                    d->setText(u"/"_s + *r);
                }(destGuard, remote, api));
            });
            body->addSpacing(s.sectionGap);
            auto* check = new QCheckBox(u"Also upload the files already in it"_s);
            check->setObjectName(u"uploadExisting"_s);
            check->setChecked(true);
            // The box is written through to the shared flag, which starts as true like the box
            // itself; the two starting values have to match, as toggled reports changes only.
            QObject::connect(check, &QCheckBox::toggled, check,
                             [existing](bool on) { *existing = on; });
            body->addWidget(check);
            auto* hint = new ui::Text(u"Off: only files added from now on"_s, s.hint, ui::Role::Muted);
            hint->setContentsMargins(s.hintIndent, 0, 0, 0);
            body->addWidget(hint);
            auto* cancel = new ui::Button(u"Cancel"_s, ui::Button::Variant::Text);
            cancel->setObjectName(u"dialogCancel"_s);
            auto* ok = new ui::Button(u"Start"_s, ui::Button::Variant::Filled);
            ok->setObjectName(u"dialogConfirm"_s);
            QObject::connect(cancel, &QPushButton::clicked, cancel, [finish] { finish(false); });
            QObject::connect(ok, &QPushButton::clicked, ok, [finish] { finish(true); });
            buttons->addWidget(cancel);
            buttons->addWidget(ok);
        });
    if (!yes) co_return;
    // An exception from add() ends the coroutine here, so the message below appears only after the
    // call has returned normally.
    try {
        co_await DesktopSync::add(*chosen, *remote, *existing);
    } catch (...) {
        co_return;
    }
    // The folder has been added by now whether or not the panel still exists; only the message
    // needs a widget to appear on.
    if (self) util::toast(self, u"Auto-upload is on for "_s + name);
}
