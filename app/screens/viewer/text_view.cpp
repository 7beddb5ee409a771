/*
 * Fetches the start of a text file and shows it read-only. The constructor puts up a spinner and
 * starts load(), which collects at most kTextLimit bytes, then swaps the spinner for either the
 * text body or an error page and emits loaded(). decodeText() and makeTextBody() keep no state and
 * don't depend on TextView, so they can serve other callers too.
 */
#include "screens/viewer/text_view.h"

#include "screens/viewer/unavailable_view.h"
#include "screens/viewer/viewer_parts.h"
#include "net/http.h"
#include "task_util.h"
#include "ui/theme.h"
#include "widgets/ui.h"

#include <QCoroSignal>
#include <QFontDatabase>
#include <QLabel>
#include <QNetworkReply>
#include <QPlainTextEdit>
#include <QStringDecoder>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

QNetworkRequest viewerRequest(const QUrl& url) {
    QNetworkRequest request(url);
    request.setRawHeader("User-Agent", "PelloriaApp/2.0");
    return request;
}

} // namespace

namespace viewer_screen {

QString decodeText(const QByteArray& bytes) {
    // Stateless makes the decoder treat a character cut at the limit as an error now, instead of
    // holding its bytes back for a next call that never comes.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    return utf8.decode(QByteArrayView(bytes).first(std::min<qint64>(bytes.size(), kTextLimit)));
}

// The widget is returned without a parent, so the caller must take ownership, as load() does by
// passing it to fillWith().
QWidget* makeTextBody(const QString& text, bool empty, const QString& note, int topMargin,
                      const ui::TextPageStyle& s) {
    auto* box = new QWidget;
    box->setObjectName(u"textBody"_s);
    box->setAutoFillBackground(true);
    QPalette pal = box->palette();
    pal.setColor(QPalette::Window, QColor::fromRgba(theme::viewerTextRgb));
    pal.setColor(QPalette::Base, QColor::fromRgba(theme::viewerTextRgb));
    pal.setColor(QPalette::Text, viewer_parts::ink(theme::viewerTextAlpha));
    pal.setColor(QPalette::WindowText, viewer_parts::ink(theme::viewerTextAlpha));
    box->setPalette(pal);
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, topMargin, 0, 0);
    col->setSpacing(0);
    auto* edit = new QPlainTextEdit;
    edit->setObjectName(u"textContent"_s);
    edit->setAccessibleName(u"Text"_s);
    edit->setReadOnly(true);
    edit->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    edit->setFrameShape(QFrame::NoFrame);
    // Wrapping a megabyte-long line (minified JSON, a log without breaks) takes the layout
    // minutes; unwrapped it scrolls sideways and lays out at once.
    edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    edit->setPalette(pal);
    edit->setStyleSheet(u"QPlainTextEdit { background: %1; color: %2; padding: %3px; }"_s.arg(
        QColor::fromRgba(theme::viewerTextRgb).name(), viewer_parts::ink(theme::viewerTextAlpha).name(),
        QString::number(s.padding)));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(s.mono);
    edit->setFont(mono);
    edit->setPlainText(empty ? u"(empty file)"_s : text);
    col->addWidget(edit, 1);
    if (!note.isEmpty()) {
        auto* label = new QLabel(note);
        label->setObjectName(u"textNote"_s);
        label->setWordWrap(true);
        label->setContentsMargins(s.noteMargins);
        QPalette np = pal;
        np.setColor(QPalette::WindowText, viewer_parts::ink(theme::viewerMutedAlpha));
        label->setPalette(np);
        label->setFont(s.note.font());
        col->addWidget(label);
    }
    return box;
}

} // namespace viewer_screen

TextView::TextView(QUrl url, qint64 size, QWidget* parent, const ui::ViewerLoadingStyle& s)
    : QWidget(parent), m_url(std::move(url)), m_size(size) {
    setObjectName(u"textView"_s);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->addWidget(new ui::Spinner(nullptr, s.spinner, ui::Role::OnAccent), 0, Qt::AlignCenter);
    spawn(load());
}

QCoro::Task<void> TextView::load() {
    // The view can be destroyed during the wait, so members are used only before it or after self
    // has been checked.
    QPointer<TextView> self(this);
    QNetworkRequest request = viewerRequest(m_url);
    // Range ends are inclusive, so the last byte asked for is 1048575, which makes 1048576 bytes.
    // A size at or under the limit needs no range.
    if (m_size > viewer_screen::kTextLimit)
        request.setRawHeader("Range",
                             "bytes=0-" + QByteArray::number(viewer_screen::kTextLimit - 1));
    QNetworkReply* reply = http::manager(http::Role::Transfers)->get(request);
    // A server that ignores the range is read no further than the first MiB.
    auto body = std::make_shared<QByteArray>();
    auto cut = std::make_shared<bool>(false);
    // The context is the reply and the buffers are shared, so this handler does not depend on the
    // view being alive.
    connect(reply, &QIODevice::readyRead, reply, [reply, body, cut] {
        if (*cut) return;
        body->append(reply->readAll());
        if (body->size() > viewer_screen::kTextLimit) {
            body->truncate(viewer_screen::kTextLimit);
            *cut = true;
            // The flag is set before this call because abort() emits finished, which may resume
            // load() at once, and load() reads the flag.
            reply->abort();
        }
    });
    std::optional<QString> failure;
    try {
        // A reply that has already finished will not emit the signal again, and waiting for it
        // would never end.
        if (!reply->isFinished()) co_await qCoro(reply, &QNetworkReply::finished);
        const int status = http::status(reply);
        // A cut reply carries the error of our own abort(), which must not count as a failure; its
        // body is already complete up to the limit.
        if (!*cut) {
            http::throwIfTransportError(reply);
            body->append(reply->readAll());
            body->truncate(std::min<qint64>(body->size(), viewer_screen::kTextLimit));
        }
        // Tested for cut replies too, so a long error page is not shown as the file's text.
        if (status >= 400) failure = u"HTTP %1"_s.arg(status);
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    // Comes before the check of self so that the reply is released even when the view has gone.
    reply->deleteLater();
    if (!self) co_return;
    // Set on failure as well, so done() means the load has ended, not that there is text.
    m_done = true;
    if (failure) {
        viewer_parts::fillWith(this, new UnavailableView(u"Couldn't load this file."_s, {}, {}));
        emit loaded();
        co_return;
    }
    m_text = viewer_screen::decodeText(*body);
    if (m_size > viewer_screen::kTextLimit)
        m_note = u"Showing the first 1 MB of %1. Download it to see the rest."_s.arg(
            util::formatBytes(m_size));
    // The top margin equals the bar's height, so the first lines start below it.
    viewer_parts::fillWith(this, viewer_screen::makeTextBody(m_text, body->isEmpty(), m_note,
                                                                     ui::st::viewerBar.size.height()));
    emit loaded();
}
