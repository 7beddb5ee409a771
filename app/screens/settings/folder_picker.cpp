/*
 * Browses the drive's folders and settles on a destination path. Row and crumb clicks start _load
 * with another prefix; it records the prefix, shows a spinner, awaits the listing and redraws. The
 * path on offer is the listed prefix plus whatever the name field adds, and redrawButton derives
 * the button's label, the refusal text and the enabled state from it. Loads may overlap, so a
 * listing is taken over only while m_prefix still equals the prefix it was asked for.
 * showFolderPicker puts the browser in a sheet and turns a pick or a dismissal into one awaited
 * answer.
 */
#include "screens/settings/folder_picker.h"
#include "widgets/accessible.h"

#include "task_util.h"
#include "ui/completion.h"
#include "widgets/overlay.h"
#include "widgets/ui.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// A crumb or a folder row: text (and for rows an icon and chevron) that runs `action`.
class Crumb : public QAbstractButton {
public:
    Crumb(const QString& text, bool current, const ui::FolderPickerStyle& s = ui::st::folderPicker)
        : m_st(s), m_current(current) {
        setText(text);
        setCursor(current ? Qt::ArrowCursor : Qt::PointingHandCursor);
        // The current crumb stands for the folder already listed, so it is disabled and cannot
        // start another load of it.
        setEnabled(!current);
        setFont((current ? m_st.currentCrumb : m_st.crumb).font());
    }
    QSize sizeHint() const override {
        return {QFontMetrics(font()).horizontalAdvance(text()) + m_st.crumbRoom, m_st.crumbHeight};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setFont(font());
        p.setPen(m_current ? Tok::of(this).foreground : Tok::of(this).muted);
        p.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft, text());
    }

private:
    // Held by reference: a style passed to the constructor must outlive the widget.
    const ui::FolderPickerStyle& m_st;
    bool m_current;
};

class GlyphMark : public QWidget {
public:
    GlyphMark(util::Glyph g, int px, const ui::FolderPickerStyle& s = ui::st::folderPicker)
        : m_glyph(g), m_px(px) {
        setFixedSize(px + s.markRoom, px + s.markRoom);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        ui::paintGlyph(p, rect(), m_glyph, Tok::of(this).muted, m_px);
    }

private:
    util::Glyph m_glyph;
    int m_px;
};

// The visible icon, name and chevron are child widgets in a layout; paintEvent adds just the hover
// fill behind them, so the button's own text is not drawn.
class FolderRow : public QAbstractButton {
public:
    explicit FolderRow(const DriveItem& item, const ui::FolderPickerStyle& s = ui::st::folderPicker) {
        setCursor(Qt::PointingHandCursor);
        setText(item.name);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(s.rowMargins);
        row->setSpacing(s.rowSpacing);
        row->addWidget(new ui::FileIcon(item.name, true, s.rowIcon));
        auto* name = new ui::Text(item.name, s.name);
        // Folder names are user data: as plain text, a name that contains markup is shown
        // literally instead of being rendered.
        name->setTextFormat(Qt::PlainText);
        name->setElided(true);
        name->setMinimumWidth(s.nameMinWidth);
        // With Ignored, a long name's width does not count towards the row's size; the name gets
        // the space left over and is elided there.
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        row->addWidget(name, 1);
        row->addWidget(new GlyphMark(util::Glyph::ChevronRight, s.rowChevron, s));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!underMouse()) return;
        QPainter p(this);
        p.fillRect(rect(), Tok::of(this).fill);
    }
};

} // namespace

// ".." is dropped, not resolved: " a //./b/../c" becomes "a/b/c". The result has no slash at
// either end, and the root is the empty string.
QString FolderBrowser::_clean(const QString& path) {
    QStringList out;
    for (const QString& piece : path.split(u'/')) {
        const QString t = piece.trimmed();
        if (t.isEmpty() || t == "."_L1 || t == ".."_L1) continue;
        out << t;
    }
    return out.join(u'/');
}

// With enterStart the picker opens inside `start`, otherwise in its parent: "Photos/2024" gives
// "Photos/2024/" or "Photos/". A single segment without enterStart gives the root. Prefixes end in
// a slash, except the root's, which is empty.
QString FolderBrowser::_firstPrefix(const QString& start, bool enterStart) {
    QStringList segments = _clean(start).split(u'/', Qt::SkipEmptyParts);
    if (!enterStart && !segments.isEmpty()) segments.removeLast();
    if (segments.isEmpty() || segments.first().isEmpty()) return {};
    return segments.join(u'/') + u'/';
}

FolderBrowser::FolderBrowser(Api api, Options options, QWidget* parent)
    : QWidget(parent), m_api(std::move(api)), m_options(std::move(options)) {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    const ui::FolderPickerStyle& s = ui::st::folderPicker;
    auto* title = new ui::Text(m_options.title, s.title);
    title->setObjectName(u"pickerTitle"_s);
    col->addWidget(title);
    auto* crumbsHost = new QWidget;
    m_crumbs = new QHBoxLayout(crumbsHost);
    m_crumbs->setContentsMargins(0, 0, 0, 0);
    m_crumbs->setSpacing(s.crumbSpacing);
    auto* crumbScroll = ui::bodyScroll();
    crumbScroll->setFrameShape(QFrame::NoFrame);
    crumbScroll->setWidgetResizable(true);
    crumbScroll->setFixedHeight(s.crumbHeight);
    crumbScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    crumbScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    crumbScroll->setWidget(crumbsHost);
    // A scroll area fills its content with the page colour; the sheet's surface must show.
    crumbsHost->setAutoFillBackground(false);
    col->addWidget(crumbScroll);

    auto* listScroll = ui::bodyScroll();
    listScroll->setFrameShape(QFrame::NoFrame);
    listScroll->setWidgetResizable(true);
    auto* listHost = new QWidget;
    m_list = new QVBoxLayout(listHost);
    m_list->setContentsMargins(0, 0, 0, 0);
    listScroll->setWidget(listHost);
    listHost->setAutoFillBackground(false);
    col->addWidget(listScroll, 1);
    col->addSpacing(s.sectionGap);

    auto* nameRow = new QHBoxLayout;
    nameRow->setSpacing(s.nameSpacing);
    nameRow->addWidget(new GlyphMark(util::Glyph::FolderPlus, s.nameGlyph, s));
    m_name = new QLineEdit;
    m_name->setObjectName(u"newFolderName"_s);
    m_name->setPlaceholderText(u"New folder name (optional)"_s);
    nameRow->addWidget(m_name, 1);
    col->addLayout(nameRow);
    col->addSpacing(s.sectionGap);
    m_refusal = new ui::Text(QString(), s.refusal, ui::Role::Danger);
    m_refusal->setObjectName(u"pickRefusal"_s);
    m_refusal->setWordWrap(true);
    m_refusal->hide();
    col->addWidget(m_refusal);
    col->addSpacing(s.refusalGap);
    m_pick = new ui::Button(u"Choose a folder"_s, ui::Button::Variant::Filled);
    m_pick->setObjectName(u"pickFolder"_s);
    m_pick->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    col->addWidget(m_pick);
    // Typing changes the target but not the listing, so just the button and the refusal are
    // updated and the rows stay.
    connect(m_name, &QLineEdit::textChanged, this, [this] { redrawButton(); });
    connect(m_pick, &QPushButton::clicked, this, [this] {
        if (m_options.onPick) m_options.onPick(target());
    });
    // This comes last because _load runs up to its first wait at once, and the redraw in it uses
    // the crumbs, list, name field, refusal and button made above.
    spawn(_load(_firstPrefix(m_options.start, m_options.enterStart)));
}

// The name may hold several levels: in "Photos/", typing "2024/ May" gives "Photos/2024/May". A
// name of just spaces, slashes or dot segments adds nothing, which leaves the listed folder. At
// the root the joining slash comes first and _clean drops it.
QString FolderBrowser::target() const {
    const QString current = _clean(m_prefix);
    const QString extra = _clean(m_name->text());
    if (extra.isEmpty()) return current;
    return _clean(current + u'/' + m_name->text());
}

QStringList FolderBrowser::folderNames() const {
    QStringList names;
    for (const DriveItem& f : m_folders)
        names << f.name;
    return names;
}

QCoro::Task<void> FolderBrowser::_load(QString prefix) {
    QPointer<FolderBrowser> self(this);
    // Set before the wait, the prefix marks the newest request, and the crumbs and button show the
    // new folder while it loads.
    m_prefix = prefix;
    m_loading = true;
    redraw();
    const Api api = m_api;
    bool failed = false;
    try {
        const QList<DriveItem> items = co_await api.list(prefix);
        if (!self) co_return;
        // If the user opened B while A was still loading, A's listing arrives with m_prefix at
        // "B/" and is ignored.
        if (m_prefix == prefix) {
            m_folders.clear();
            for (const DriveItem& item : items)
                if (item.isFolder) m_folders << item;
        }
    } catch (...) {
        // A catch block may not contain co_await, so the failure is noted here and dealt with
        // below.
        failed = true;
    }
    if (!self) co_return;
    if (failed) {
        m_folders.clear();
        // The root is left out, since retrying it after its own failure could go on without end.
        if (!prefix.isEmpty() && m_prefix == prefix) {
            // A folder that cannot be listed (deleted meanwhile) sends the user to the root.
            co_await _load(QString());
            co_return;
        }
    }
    if (!self) co_return;
    // A load that has been overtaken leaves the spinner to the newer one.
    if (m_prefix == prefix) m_loading = false;
    redraw();
}

void FolderBrowser::redraw() {
    // The crumbs and rows are made anew: the keyboard, if it was on one of them, must not go
    // with it. It waits on the name field while the folder loads, then takes the first row.
    const QWidget* focused = QApplication::focusWidget();
    if (focused && (m_crumbs->parentWidget()->isAncestorOf(focused) ||
                    m_list->parentWidget()->isAncestorOf(focused)))
        m_refocus = true;
    while (QLayoutItem* item = m_crumbs->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // For "Photos/2024/" the crumbs are "My files" (empty prefix), "Photos" ("Photos/") and
    // "2024", the current one. At the root "My files" is itself current.
    const QStringList segments = _clean(m_prefix).split(u'/', Qt::SkipEmptyParts);
    const auto crumb = [this](const QString& text, bool current, const QString& prefix) {
        auto* c = new Crumb(text, current);
        connect(c, &QAbstractButton::clicked, this, [this, prefix] { spawn(_load(prefix)); });
        m_crumbs->addWidget(c);
    };
    crumb(u"My files"_s, segments.isEmpty(), QString());
    for (qsizetype i = 0; i < segments.size(); ++i) {
        m_crumbs->addWidget(new GlyphMark(util::Glyph::ChevronRight, ui::st::folderPicker.crumbChevron));
        crumb(segments.at(i), i == segments.size() - 1,
              QStringList(segments.mid(0, i + 1)).join(u'/') + u'/');
    }
    m_crumbs->addStretch(1);

    while (QLayoutItem* item = m_list->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // The spinner takes the place of the rows, so the previous folder's rows cannot be clicked
    // during a load.
    if (m_loading) {
        m_list->addWidget(new ui::Spinner, 0, Qt::AlignHCenter | Qt::AlignTop);
    } else if (m_folders.isEmpty()) {
        auto* none = new ui::Text(u"No folders here"_s, ui::st::folderPicker.empty, ui::Role::Muted);
        none->setObjectName(u"noFolders"_s);
        none->setAlignment(Qt::AlignCenter);
        m_list->addWidget(none, 1);
    } else {
        auto* panel = new ui::Panel;
        for (const DriveItem& f : std::as_const(m_folders)) {
            auto* row = new FolderRow(f);
            // Cleaning the key and adding one slash gives the same form whether or not the key
            // ended in one; _load compares prefixes as plain strings.
            const QString prefix = _clean(f.key) + u'/';
            connect(row, &QAbstractButton::clicked, this, [this, prefix] { spawn(_load(prefix)); });
            panel->addRow(row);
        }
        m_list->addWidget(panel);
        m_list->addStretch(1);
    }
    redrawButton();
    if (m_refocus) {
        QWidget* first = m_loading ? nullptr : m_list->parentWidget()->findChild<FolderRow*>();
        (first ? first : static_cast<QWidget*>(m_name))->setFocus(Qt::OtherFocusReason);
        // The flag stays set while loading because the next redraw finds the keyboard on the name
        // field, not on a row, and would not set it again.
        m_refocus = m_loading;
    }
}

void FolderBrowser::redrawButton() {
    const QString t = target();
    std::optional<QString> label;
    if (m_options.labelFor) label = m_options.labelFor(t);
    m_pick->setText(label ? *label : (t.isEmpty() ? u"Choose a folder"_s : u"Use /"_s + t));
    const std::optional<QString> refused =
        m_options.refusalFor ? m_options.refusalFor(t) : std::nullopt;
    m_refusal->setText(refused.value_or(QString()));
    m_refusal->setVisible(refused.has_value());
    // An empty target, meaning the root with no name typed, can be picked only with allowRoot, and
    // a refusal turns the button off in either case.
    m_pick->setEnabled((!t.isEmpty() || m_options.allowRoot) && !refused);
    m_pick->updateGeometry();
}

QString FolderBrowser::refusal() const {
    // isHidden reports the label's own state; isVisible would also be false while the sheet around
    // it is not yet shown.
    return m_refusal->isHidden() ? QString() : m_refusal->text();
}

QCoro::Task<std::optional<QString>> showFolderPicker(QWidget* from, Api api, QString start) {
    const Completion<std::optional<QString>> answer;
    co_await ui::showSheet(
        from,
        [&](std::function<void()> close) -> QWidget* {
            FolderBrowser::Options o;
            o.start = start;
            o.enterStart = false;
            o.title = u"Backup folder"_s;
            o.allowRoot = false;
            o.onPick = [answer, close](const QString& path) {
                answer.complete(path);
                close();
            };
            auto* browser = new FolderBrowser(api, o);
            browser->setObjectName(u"folderBrowser"_s);
            return browser;
        },
        ui::st::folderPicker.sheetHeight);
    // Reached once the sheet is gone. After a dismissal this supplies the empty answer, without
    // which the wait below would not end; after a pick it relies on the first completion standing.
    answer.complete(std::nullopt);
    co_return co_await answer.wait();
}
