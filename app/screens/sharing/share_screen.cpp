/*
 * Builds the page for sharing one file or folder: making, copying and deleting links, and managing
 * the people with access. _load fetches links and people together into m_links and m_people; show_
 * then picks the error, spinner or content page and rebuilds the rows from those lists. The
 * operations are coroutines that call the service, change the local lists and redraw through show_
 * instead of running _load again. The form's state is held in members such as m_expiresIn and
 * m_inviteRole, which refreshForm copies to the controls. After a wait, a QPointer is tested
 * before the screen is touched, as it may have been closed.
 */
#include "screens/sharing/share_screen.h"
#include "widgets/accessible.h"

#include "nav/nav.h"
#include "screens/files/pull_to_refresh.h"
#include "screens/sharing/elided_text.h"
#include "screens/sharing/link_deletion.h"
#include "screens/sharing/share_card.h"
#include "screens/sharing/share_note.h"
#include "screens/sharing/share_widgets.h"
#include "task_util.h"
#include "widgets/overlay.h"
#include "widgets/ui.h"

#include <QClipboard>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTextDocument>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using share_widgets::Card;
using share_widgets::ElidedText;

namespace {

// The placeholder and the error text both spell out the number 6, so they have to change together
// with this value.
constexpr int kMinPassword = 6;

// An emptied layout: its widgets are deleted on the next turn of the event loop.
void clearLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Hidden at once, so the old row does not stay visible beside its replacement until
            // the deletion runs.
            w->hide();
            // Deleting directly would be wrong here: a click on a person's role toggle leads
            // through _setRole and show_ to this function, while that same toggle is still
            // emitting its signal.
            w->deleteLater();
        }
        // takeAt gives up ownership of the item, and deleting an item leaves its widget alone, so
        // the two are disposed of separately.
        delete item;
    }
}

// A round avatar with the first character of an address.
class Avatar : public QWidget {
public:
    explicit Avatar(const QString& address) {
        m_letter = address.isEmpty() ? u"?"_s : address.left(1).toUpper();
        setFixedSize(32, 32);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(theme::withAlpha(theme::accent(), 0.15));
        p.drawEllipse(rect());
        p.setPen(theme::accent());
        p.setFont(theme::font(13.5, 600));
        p.drawText(rect(), Qt::AlignCenter, m_letter);
    }

private:
    QString m_letter;
};

// Segment 0 is Viewer and 1 is Editor; roleAt and refreshForm rely on the same order. A role other
// than "editor" shows as Viewer.
ui::Segmented* roleToggle(const QString& role) {
    auto* toggle = new ui::Segmented({{u"Viewer"_s, std::nullopt}, {u"Editor"_s, std::nullopt}}, true);
    toggle->setCurrent(role == "editor"_L1 ? 1 : 0);
    return toggle;
}

QString roleAt(int index) {
    return index == 1 ? u"editor"_s : u"viewer"_s;
}

} // namespace

// The lifetimes offered for a new link, in seconds: 7 days is 7 * 86400 = 604800, and 0 stands for
// no expiry. The constructor makes one chip for each entry in this order, and refreshForm matches
// chips to entries by index.
const QList<ShareScreen::Lifetime>& ShareScreen::lifetimes() {
    static const QList<Lifetime> list{{u"1 hour"_s, 3600},
                                      {u"1 day"_s, 86400},
                                      {u"7 days"_s, 604800},
                                      {u"30 days"_s, 2592000},
                                      {u"Never"_s, 0}};
    return list;
}

// Picks addresses out of free text, so commas, spaces or line breaks between them all work. Each
// is lowercased before the duplicate test, so two spellings that differ only in case give one
// entry. The order of first appearance is kept.
QStringList ShareScreen::findEmails(const QString& text) {
    static const QRegularExpression re(u"[a-zA-Z0-9._%+-]+@[a-zA-Z0-9.-]+\\.[a-zA-Z]{2,}"_s);
    QStringList out;
    for (auto it = re.globalMatch(text); it.hasNext();) {
        const QString email = it.next().captured(0).toLower();
        if (!out.contains(email)) out << email;
    }
    return out;
}

// The first matching state wins: an expired link with a password shows "Expired", a disabled one
// "Disabled". The view count appears only when none of the three applies, as "1 view" or, for 0,
// "0 views".
std::pair<QString, QColor> ShareScreen::badgeOf(const ShareLink& link) {
    if (link.expired()) return {u"Expired"_s, theme::error()};
    if (!link.enabled) return {u"Disabled"_s, Tok::of().muted};
    if (link.hasPassword) return {u"Password"_s, theme::active().passwordTint};
    return {u"%1 %2"_s.arg(link.views).arg(link.views == 1 ? "view" : "views"),
            theme::active().success};
}

QString ShareScreen::expiryText(const ShareLink& link) {
    if (!link.expiresAt) return u"Never expires"_s;
    // The wording depends on expired(), the same test badgeOf starts with, so the text and the
    // badge agree.
    return (link.expired() ? u"Expired "_s : u"Expires "_s) + util::formatDate(link.expiresAt);
}

// The controls that refreshForm and show_ work on are made in the initialiser list, and get their
// parents once the body puts them into layouts. Members are initialised in the order the class
// declares them, so m_emailChipBox has to be declared before m_emailChips, which is built on it.
ShareScreen::ShareScreen(Api api, DriveItem item, QWidget* parent)
    : Page(parent), m_api(std::move(api)), m_item(std::move(item)), m_body(new QStackedWidget),
      m_stateScroll(ui::bodyScroll()), m_contentScroll(ui::bodyScroll()), m_password(new QLineEdit),
      m_passwordError(new ui::Text(u"At least 6 characters"_s, 12, 400, ui::Role::Danger)),
      m_createButton(new ui::Button(u"Create link"_s)), m_linksSection(new QWidget),
      m_linkRows(new QWidget), m_peopleRows(new QWidget), m_emails(new QPlainTextEdit),
      m_emailChipBox(new QWidget), m_emailChips(new ui::FlowLayout(m_emailChipBox, 6, 6)),
      m_roleToggle(roleToggle(u"viewer"_s)), m_inviteButton(new ui::Button(u"Invite"_s)) {
    setObjectName(u"shareScreen"_s);
    const bool folder = m_item.isFolder;
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    auto* bar = new ui::TopBar;
    auto* back = new ui::IconButton(util::Glyph::ArrowLeft, u"Back"_s);
    back->setObjectName(u"backButton"_s);
    connect(back, &QAbstractButton::clicked, this, &ShareScreen::close);
    bar->setLeading(back);
    auto* titleBox = new QWidget;
    auto* titleCol = new QVBoxLayout(titleBox);
    titleCol->setContentsMargins(4, 0, 0, 0);
    titleCol->setSpacing(0);
    auto* title = new ui::Text(folder ? u"Share folder"_s : u"Share"_s, 15, 600);
    title->setObjectName(u"shareTitle"_s);
    titleCol->addWidget(title);
    auto* name = new ElidedText(m_item.name, 12, 400, ui::Role::Muted);
    name->setObjectName(u"shareItemName"_s);
    titleCol->addWidget(name);
    bar->setTitle(titleBox);
    col->addWidget(bar);

    // Body: the error state, the spinner, or the content.
    m_stateScroll->setWidgetResizable(true);
    m_stateScroll->setFrameShape(QFrame::NoFrame);
    // The pages go in as state, spinner, content. show_ selects them through StatePage,
    // SpinnerPage and ContentPage, so this order has to match those values.
    m_body->addWidget(m_stateScroll);
    m_body->addWidget(ui::spinnerPage(80));
    m_contentScroll->setWidgetResizable(true);
    m_contentScroll->setFrameShape(QFrame::NoFrame);
    m_body->addWidget(m_contentScroll);
    col->addWidget(m_body, 1);

    auto* page = new QWidget;
    auto* pageRow = new QHBoxLayout(page);
    pageRow->setContentsMargins(16, 4, 16, 24);
    auto* content = new QWidget;
    content->setMaximumWidth(640);
    pageRow->addWidget(content);
    auto* c = new QVBoxLayout(content);
    c->setContentsMargins(0, 0, 0, 0);
    c->setSpacing(0);
    m_contentScroll->setWidget(page);

    // Create card.
    c->addWidget(share_widgets::caption(u"Create a link"_s));
    auto* create = new Card;
    // The cast holds because Card's constructor installs a QVBoxLayout. The people card and
    // linkRow depend on the same thing.
    auto* cc = static_cast<QVBoxLayout*>(create->layout());
    cc->addWidget(new ui::Text(u"Link expires after"_s, 13, 400, ui::Role::Muted));
    auto* chipBox = new QWidget;
    auto* chips = new ui::FlowLayout(chipBox, 8, 8);
    for (const Lifetime& l : lifetimes()) {
        auto* chip = new ui::Chip(l.label);
        chip->setObjectName(u"lifetimeChip"_s);
        const qint64 seconds = l.seconds;
        connect(chip, &QAbstractButton::clicked, this, [this, seconds] { setExpiresIn(seconds); });
        chips->addWidget(chip);
        m_chips << chip;
    }
    cc->addWidget(chipBox);
    // A file gets no switch, which is why refreshForm tests m_switch before using it.
    if (folder) {
        m_switch = new ui::LabelledSwitch(u"Password protection"_s);
        m_switch->setObjectName(u"passwordSwitch"_s);
        // clicked is emitted for a user's action but not by setChecked, so refreshForm can set the
        // switch without ending up here again.
        connect(m_switch, &QAbstractButton::clicked, this, [this](bool on) { setUsePassword(on); });
        cc->addWidget(m_switch);
    }
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setPlaceholderText(u"Password (at least 6 characters)"_s);
    m_password->setObjectName(u"passwordField"_s);
    connect(m_password, &QLineEdit::textChanged, this, [this] { refreshForm(); });
    connect(m_password, &QLineEdit::returnPressed, this, [this] {
        if (_canCreate()) spawn(_create());
    });
    cc->addWidget(m_password);
    m_passwordError->setObjectName(u"passwordError"_s);
    cc->addWidget(m_passwordError);
    m_createButton->setLeadingGlyph(util::Glyph::Link);
    m_createButton->setObjectName(u"createLinkButton"_s);
    connect(m_createButton, &QPushButton::clicked, this, [this] { spawn(_create()); });
    cc->addWidget(m_createButton);
    c->addWidget(create);

    // Links.
    auto* linksCol = new QVBoxLayout(m_linksSection);
    linksCol->setContentsMargins(0, 0, 0, 0);
    linksCol->setSpacing(0);
    linksCol->addWidget(share_widgets::caption(u"Links"_s));
    auto* rows = new QVBoxLayout(m_linkRows);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(8);
    linksCol->addWidget(m_linkRows);
    c->addWidget(m_linksSection);

    // People.
    c->addWidget(share_widgets::caption(u"People"_s));
    auto* peopleCard = new Card;
    auto* pc = static_cast<QVBoxLayout*>(peopleCard->layout());
    auto* peopleCol = new QVBoxLayout(m_peopleRows);
    peopleCol->setContentsMargins(0, 0, 0, 0);
    peopleCol->setSpacing(12);
    pc->addWidget(m_peopleRows);
    m_emails->setProperty("variant", u"field"_s);
    m_emails->setPlaceholderText(u"Add people by email (several are fine)"_s);
    m_emails->setObjectName(u"emailField"_s);
    m_emails->setTabChangesFocus(true);
    // No scroll bars, as refreshForm adjusts the height of the box to its text, up to three lines.
    m_emails->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_emails->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(m_emails, &QPlainTextEdit::textChanged, this, [this] { refreshForm(); });
    pc->addWidget(m_emails);
    m_emailChipBox->setObjectName(u"emailChips"_s);
    pc->addWidget(m_emailChipBox);
    auto* inviteRow = new QHBoxLayout;
    inviteRow->setSpacing(8);
    m_roleToggle->setObjectName(u"inviteRole"_s);
    connect(m_roleToggle, &ui::Segmented::chosen, this,
            [this](int i) { setInviteRole(roleAt(i)); });
    inviteRow->addWidget(m_roleToggle);
    inviteRow->addStretch(1);
    m_inviteButton->setObjectName(u"inviteButton"_s);
    connect(m_inviteButton, &QPushButton::clicked, this, [this] { spawn(_invite()); });
    inviteRow->addWidget(m_inviteButton);
    pc->addLayout(inviteRow);
    c->addWidget(peopleCard);
    c->addSpacing(16);
    c->addWidget(new share_widgets::Note(
        u"People you add get direct access. Anyone with a link can also open this %1."_s.arg(
            folder ? "folder" : "file")));
    c->addStretch(1);

    // Must exist before _load is started below, because _load stops its refresh indicator when the
    // reply arrives.
    m_pull = new PullToRefresh(m_contentScroll);
    connect(m_pull, &PullToRefresh::refreshRequested, this, [this] { spawn(_load()); });

    refreshForm();
    show_();
    spawn(_load());
}

// ---------------------------------------------------------------- state

bool ShareScreen::_canCreate() const {
    if (m_creating) return false;
    // The password is measured trimmed, just as _create sends it: two spaces, "12345" and another
    // space are 8 characters typed but count as 5, so the button stays off.
    return !m_usePassword || m_password->text().trimmed().size() >= kMinPassword;
}

QStringList ShareScreen::_pendingEmails() const {
    return findEmails(m_emails->toPlainText());
}

// Reads the addresses back from the pills on display, which lets refreshForm see whether they
// still match the typed text.
QStringList ShareScreen::emailChips() const {
    QStringList out;
    for (int i = 0; i < m_emailChips->count(); ++i)
        if (auto* pill = qobject_cast<ui::Pill*>(m_emailChips->itemAt(i)->widget()))
            out << pill->text();
    return out;
}

void ShareScreen::setExpiresIn(qint64 seconds) {
    m_expiresIn = seconds;
    refreshForm();
}

void ShareScreen::setUsePassword(bool on) {
    if (!m_item.isFolder) return; // files never get a password
    m_usePassword = on;
    refreshForm();
}

void ShareScreen::setInviteRole(const QString& role) {
    m_inviteRole = role;
    refreshForm();
}

// The parts that follow the form's state and the two text fields; cheap, and run on every
// keystroke, so nothing here rebuilds the fields themselves.
void ShareScreen::refreshForm() {
    // One index serves both lists, as the chips were made by looping over lifetimes(). No chip is
    // checked if m_expiresIn is not one of the listed values.
    for (int i = 0; i < m_chips.size(); ++i) m_chips[i]->setChecked(lifetimes()[i].seconds == m_expiresIn);
    if (m_switch) m_switch->setChecked(m_usePassword);
    m_password->setVisible(m_usePassword);
    const QString typed = m_password->text();
    // An empty field disables the button without a message. The error appears from the first
    // character, so "abc" shows it, and goes once six remain after trimming.
    m_passwordError->setVisible(m_usePassword && !typed.isEmpty() &&
                                typed.trimmed().size() < kMinPassword);
    m_createButton->setEnabled(_canCreate());
    m_createButton->setBusy(m_creating);

    const QStringList found = _pendingEmails();
    // The pills are rebuilt only when the list of addresses changes; typing a space after a
    // complete address leaves them alone.
    if (found != emailChips()) {
        m_emailChips->clear();
        for (const QString& e : found)
            m_emailChips->addWidget(new ui::Pill(e, Tok::of().foreground, 0.08, 12.5, 500));
    }
    m_emailChipBox->setVisible(!found.isEmpty());
    m_roleToggle->setCurrent(m_inviteRole == "editor"_L1 ? 1 : 0);
    m_inviteButton->setEnabled(!found.isEmpty() && !m_inviting);
    m_inviteButton->setBusy(m_inviting);

    // One line, growing to at most three.
    const int lines = qBound(1, static_cast<int>(m_emails->document()->size().height()), 3);
    // QPlainTextEdit's document reports its height in lines, not pixels, hence the multiplication.
    // Two lines at a spacing of 16 px give 2 * 16 + 22 = 54 px; five lines are held to the height
    // of three.
    m_emails->setFixedHeight(lines * m_emails->fontMetrics().lineSpacing() + 22);
}

void ShareScreen::show_() {
    // An error takes priority over lists that are already loaded, so a failed refresh replaces the
    // content with the error page. No error and no links means the first load has yet to finish.
    if (m_error) {
        auto* retry = new ui::Button(u"Try again"_s, ui::Button::Variant::Outlined);
        retry->setObjectName(u"retryButton"_s);
        connect(retry, &QPushButton::clicked, this, [this] { spawn(_load()); });
        auto* state = new ui::EmptyState(util::Glyph::CloudOff, u"Couldn't load sharing"_s, *m_error, retry);
        // setWidget takes ownership and deletes the state shown before. Pressing the retry button
        // does not delete that button during its own click, since _load clears m_error before it
        // calls show_.
        m_stateScroll->setWidget(state);
        m_body->setCurrentIndex(StatePage);
    } else if (!m_links) {
        m_body->setCurrentIndex(SpinnerPage);
    } else {
        buildLinks();
        buildPeople();
        m_body->setCurrentIndex(ContentPage);
    }
    refreshForm();
    // Sent last, when the page has been chosen and the form refreshed, whichever branch was taken.
    emit stateShown();
}

void ShareScreen::buildLinks() {
    clearLayout(m_linkRows->layout());
    const QList<ShareLink> links = m_links.value_or(QList<ShareLink>{});
    // Hides the caption together with the rows, so an item without links shows no empty section.
    m_linksSection->setVisible(!links.isEmpty());
    for (const ShareLink& link : links) m_linkRows->layout()->addWidget(linkRow(link));
}

QWidget* ShareScreen::linkRow(const ShareLink& link) {
    auto* card = new Card;
    card->setObjectName(u"linkRow"_s);
    card->setProperty("linkId", link.id);
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    static_cast<QVBoxLayout*>(card->layout())->addLayout(row);
    // An inactive link is dimmed and cannot be copied, but its delete button keeps working.
    const bool inactive = link.expired() || !link.enabled;
    auto* text = new QVBoxLayout;
    text->setSpacing(6);
    QString shown = link.url;
    // Only the displayed text loses its scheme; _copy takes the full address from link.url.
    shown.remove(QRegularExpression(u"^https?://"_s));
    auto* url = new ElidedText(shown, 13.5, 500);
    url->setObjectName(u"linkUrl"_s);
    if (inactive) url->setOpacity(0.5);
    text->addWidget(url);
    auto* status = new QHBoxLayout;
    status->setSpacing(8);
    const auto [label, colour] = badgeOf(link);
    auto* badge = new ui::Pill(label, colour);
    badge->setObjectName(u"linkBadge"_s);
    status->addWidget(badge);
    auto* expiry = new ui::Text(expiryText(link), 12, 400, ui::Role::Muted);
    expiry->setObjectName(u"linkExpiry"_s);
    status->addWidget(expiry);
    status->addStretch(1);
    auto* statusBox = new QWidget;
    statusBox->setLayout(status);
    status->setContentsMargins(0, 0, 0, 0);
    if (inactive) {
        // A graphics effect applies to a widget, not a layout, so the badge and expiry text sit in
        // statusBox to be faded as one. The address above is dimmed through its own setOpacity.
        auto* dim = new QGraphicsOpacityEffect(statusBox);
        dim->setOpacity(0.5);
        statusBox->setGraphicsEffect(dim);
    }
    text->addWidget(statusBox);
    row->addLayout(text, 1);
    auto* copy = new ui::IconButton(util::Glyph::Copy, u"Copy"_s);
    copy->setObjectName(u"copyButton"_s);
    copy->setEnabled(!inactive);
    // The link is captured by value: the reference points into a list local to buildLinks, which
    // no longer exists when the button is clicked.
    connect(copy, &QAbstractButton::clicked, this, [this, link] { _copy(link); });
    row->addWidget(copy);
    auto* remove = new ui::IconButton(util::Glyph::Trash, u"Delete"_s);
    remove->setRole(ui::Role::Danger);
    remove->setObjectName(u"deleteButton"_s);
    connect(remove, &QAbstractButton::clicked, this, [this, link] { spawn(_delete(link)); });
    row->addWidget(remove);
    return card;
}

void ShareScreen::buildPeople() {
    clearLayout(m_peopleRows->layout());
    const QList<Collaborator> people = m_people.value_or(QList<Collaborator>{});
    m_peopleRows->setVisible(!people.isEmpty());
    for (const Collaborator& person : people)
        m_peopleRows->layout()->addWidget(personBlock(person));
}

QWidget* ShareScreen::personBlock(const Collaborator& person) {
    auto* block = new QWidget;
    block->setObjectName(u"personRow"_s);
    block->setProperty("personId", person.id);
    auto* col = new QVBoxLayout(block);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(6);
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(new Avatar(person.granteeEmail));
    auto* text = new QVBoxLayout;
    text->setSpacing(1);
    auto* address = new ElidedText(person.granteeEmail, 13.5);
    address->setObjectName(u"personEmail"_s);
    text->addWidget(address);
    auto* kind = new ui::Text(person.hasAccount ? u"Member"_s : u"Invited"_s, 12, 400, ui::Role::Muted);
    kind->setObjectName(u"personKind"_s);
    text->addWidget(kind);
    row->addLayout(text, 1);
    auto* remove = new ui::IconButton(util::Glyph::Close, u"Remove"_s);
    remove->setObjectName(u"removeButton"_s);
    connect(remove, &QAbstractButton::clicked, this, [this, person] { spawn(_remove(person)); });
    row->addWidget(remove);
    col->addLayout(row);
    auto* toggleRow = new QHBoxLayout;
    // 44 is the 32 px avatar plus the row's spacing of 12, which lines the toggle up with the
    // address above it.
    toggleRow->setContentsMargins(44, 0, 0, 0);
    auto* toggle = roleToggle(person.role);
    toggle->setObjectName(u"personRole"_s);
    connect(toggle, &ui::Segmented::chosen, this,
            [this, person](int i) { spawn(_setRole(person, roleAt(i))); });
    toggleRow->addWidget(toggle);
    toggleRow->addStretch(1);
    col->addLayout(toggleRow);
    return block;
}

// ---------------------------------------------------------------- operations

QCoro::Task<void> ShareScreen::_load() {
    QPointer<ShareScreen> self(this);
    // With the error cleared, show_ moves from the error page to the spinner or, if links were
    // loaded earlier, keeps the content visible during a pull to refresh.
    m_error.reset();
    show_();
    // The coroutine works on its own copies because the screen, and its members with it, may be
    // destroyed during the wait. The other operations that copy m_api and m_item do so for the
    // same reason.
    const Api api = m_api;
    const DriveItem item = m_item;
    // Both requests run at once; the first failure is the one shown.
    auto loaded = co_await valueOrError(bothDone(api.shareLinks(item), api.collaborators(item)));
    if (!self) co_return;
    // Reached after success and failure alike, so the indicator stops in both cases.
    m_pull->setRefreshing(false);
    // A failure leaves m_links and m_people as they were, so a retry shows any earlier lists again
    // while it runs.
    if (loaded.value)
        std::tie(m_links, m_people) = std::move(*loaded.value);
    else
        m_error = loaded.error;
    show_();
}

QCoro::Task<void> ShareScreen::_create() {
    // The button and the Return key both lead here. While m_creating is set _canCreate is false,
    // so a second call cannot start another request.
    if (!_canCreate()) co_return;
    QPointer<ShareScreen> self(this);
    m_creating = true;
    refreshForm();
    const Api api = m_api;
    const DriveItem item = m_item;
    std::optional<QString> password;
    if (item.isFolder && m_usePassword) password = m_password->text().trimmed();
    // The message is kept for later instead of being shown in the handler, since the screen has to
    // be tested first.
    std::optional<QString> failure;
    try {
        const ShareLink link = co_await api.createShareLink(item, m_expiresIn, password);
        // Done before the test of self, so the address reaches the clipboard even if the screen
        // was closed during the wait.
        QGuiApplication::clipboard()->setText(link.url);
        if (self) {
            // Gives prepend a list to work on if none has been loaded; otherwise the new link goes
            // on top of the existing ones.
            if (!m_links) m_links.emplace();
            m_links->prepend(link);
            m_usePassword = false;
            // Clearing a filled field emits textChanged and runs refreshForm at once. The flag is
            // already off by then, so that pass hides the field.
            m_password->clear();
            util::toast(this, u"Link created and copied"_s);
        }
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (!self) co_return;
    if (failure) util::toast(this, *failure);
    // Has to come before show_, whose refreshForm derives the button's busy and enabled state from
    // this flag.
    m_creating = false;
    show_();
}

void ShareScreen::_copy(const ShareLink& link) {
    QGuiApplication::clipboard()->setText(link.url);
    util::toast(this, u"Link copied"_s);
}

// The link is taken by value because the coroutine can outlast the row whose button started it.
QCoro::Task<void> ShareScreen::_delete(ShareLink link) {
    QPointer<ShareScreen> self(this);
    const bool deleted = co_await share_links::confirmAndDelete(
        this, m_api, link.id, m_item.isFolder ? u"the folder"_s : u"the file"_s);
    // False covers a declined question as well as a failed request, for which confirmAndDelete has
    // already shown the toast.
    if (!self || !deleted) co_return;
    if (m_links)
        m_links->removeIf([&](const ShareLink& l) { return l.id == link.id; });
    util::toast(this, u"Link deleted"_s);
    show_();
}

QCoro::Task<void> ShareScreen::_invite() {
    // Read once, before the wait, so edits made while the request runs change neither who is
    // invited nor the count in the toast.
    const QStringList emails = _pendingEmails();
    if (emails.isEmpty() || m_inviting) co_return;
    QPointer<ShareScreen> self(this);
    m_inviting = true;
    refreshForm();
    const Api api = m_api;
    const DriveItem item = m_item;
    const QString role = m_inviteRole;
    std::optional<QString> failure;
    QList<Collaborator> people;
    try {
        (void)co_await api.invite(item, emails, role);
        // The fresh list supplies the ids that _setRole and _remove need for the new rows. If
        // either call throws, the typed addresses stay in the field.
        people = co_await api.collaborators(item);
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (!self) co_return;
    if (failure) {
        util::toast(this, *failure);
    } else {
        m_people = std::move(people);
        m_emails->clear();
        // For a file the text is "Access granted" whatever the number; for a folder, one address
        // gives "Invitation sent" and three give "3 people invited".
        util::toast(this, !item.isFolder        ? u"Access granted"_s
                          : emails.size() == 1 ? u"Invitation sent"_s
                                               : u"%1 people invited"_s.arg(emails.size()));
    }
    m_inviting = false;
    show_();
}

QCoro::Task<void> ShareScreen::_setRole(Collaborator person, QString role) {
    QPointer<ShareScreen> self(this);
    // Looks the person up by id on each call, since m_people may have been replaced during the
    // request. A person who is no longer listed is skipped. The lambda uses this, so after the
    // wait it may run only once self has been tested.
    auto setLocal = [this](const QString& id, const QString& value) {
        if (!m_people) return;
        for (Collaborator& c : *m_people)
            if (c.id == id) c.role = value;
    };
    // The switch shows at once; a refusal puts the old role back.
    QString previous = person.role;
    if (m_people)
        for (const Collaborator& c : *m_people)
            if (c.id == person.id) previous = c.role;
    setLocal(person.id, role);
    show_();
    const Api api = m_api;
    bool failed = false;
    try {
        co_await api.setCollaboratorRole(person.id, role);
    } catch (...) {
        failed = true;
    }
    // After success nothing is left to do, as the new role is already in m_people and on display.
    if (!self || !failed) co_return;
    setLocal(person.id, previous);
    show_();
    util::toast(this, u"Couldn't change the role"_s);
}

QCoro::Task<void> ShareScreen::_remove(Collaborator person) {
    QPointer<ShareScreen> self(this);
    const Api api = m_api;
    try {
        // Unlike in _setRole, the local list changes only after the service has accepted, so a
        // failure has nothing to restore.
        co_await api.removeCollaborator(person.id);
    } catch (...) {
        if (self) util::toast(this, errorText(std::current_exception()));
        co_return;
    }
    if (!self) co_return;
    if (m_people)
        m_people->removeIf([&](const Collaborator& c) { return c.id == person.id; });
    util::toast(this, u"Removed "_s + person.granteeEmail);
    show_();
}

// Pops the screen if it is the navigator's top page; with no navigator, or another page on top, it
// removes itself. The back button's click calls this, so deletion has to wait for the event loop:
// the button is a child of the screen.
void ShareScreen::close() {
    if (Navigator* nav = Navigator::instance(); nav && nav->top() == this)
        nav->pop();
    else
        deleteLater();
}
