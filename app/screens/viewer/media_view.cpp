/*
 * Plays one audio or video source and lays its controls over the picture or, for audio, over a
 * painted note and name. The constructor wires the player's signals, and nearly every change ends
 * in redraw(), which derives the slider, labels, spinner and button from the player's present
 * state and emits changed(). Video frames arrive separately through the sink and only trigger a
 * repaint. Any error leads to fail(), which drops the player for good and puts the error view in
 * place. From then on m_player is null, so the accessors test it before use.
 */
#include "screens/viewer/media_view.h"

#include "screens/viewer/viewer_parts.h"
#include "task_util.h"
#include "transfers/media_relay.h"
#include "ui/theme.h"
#include "widgets/ui.h"

#include <QAudioOutput>
#include <QHBoxLayout>
#include <QLabel>
#include <QMediaPlayer>
#include <QPainter>
#include <QSlider>
#include <QTimer>
#include <QVideoFrame>
#include <QVideoSink>

using namespace Qt::StringLiterals;

MediaView::MediaView(QUrl url, bool audio, QString name, bool current,
                       std::function<QWidget*()> errorView, QWidget* parent,
                     const ui::MediaViewStyle& s)
    : QWidget(parent), m_st(s), m_name(std::move(name)), m_audio(audio), m_current(current),
      m_errorView(std::move(errorView)), m_busy(new ui::Spinner(this, s.spinner, ui::Role::OnAccent)),
      m_play(new ui::IconButton(util::Glyph::Play, u"Play"_s, this)), m_strip(new QWidget(this)),
      m_pos(new QLabel(u"0:00"_s)), m_dur(new QLabel(u"0:00"_s)),
      m_slider(new QSlider(Qt::Horizontal)) {
    setObjectName(u"mediaView"_s);
    m_play->setObjectName(u"playButton"_s);
    m_play->setRole(ui::Role::OnAccent);
    m_play->setFixedSize(m_st.play, m_st.play);
    connect(m_play, &QAbstractButton::clicked, this, &MediaView::togglePlay);
    auto* row = new QHBoxLayout(m_strip);
    row->setContentsMargins(m_st.stripMargins);
    row->setSpacing(m_st.stripSpacing);
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, viewer_parts::ink());
    for (QLabel* l : {m_pos, m_dur}) {
        l->setPalette(pal);
        l->setFont(m_st.time.font());
    }
    m_pos->setObjectName(u"positionLabel"_s);
    m_dur->setObjectName(u"durationLabel"_s);
    m_slider->setObjectName(u"seekSlider"_s);
    m_slider->setAccessibleName(u"Position"_s);
    row->addWidget(m_pos);
    row->addWidget(m_slider, 1);
    row->addWidget(m_dur);
    // valueChanged fires for redraw()'s own updates as well as for the user's drags. Without the
    // m_settingSlider test each position report would come back as a seek and make playback
    // stutter.
    connect(m_slider, &QSlider::valueChanged, this, [this](int v) {
        if (!m_settingSlider && m_player) m_player->setPosition(v);
    });

    m_player = new QMediaPlayer(this);
    m_output = new QAudioOutput(this);
    m_player->setAudioOutput(m_output);
    // Audio gets no sink, so m_frame stays null and paintEvent() draws the note and name instead.
    if (!m_audio) {
        m_sink = new QVideoSink(this);
        m_player->setVideoSink(m_sink);
        connect(m_sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) {
            m_frame = frame.toImage();
            update();
        });
    }
    // The first status that shows usable media sets m_initialised, once. Only the current page
    // starts by itself then; a neighbour stays loaded but silent until setCurrent(true) finds
    // m_started still false.
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this,
            [this](QMediaPlayer::MediaStatus status) {
                if (status == QMediaPlayer::InvalidMedia) {
                    fail();
                    return;
                }
                if (!m_initialised &&
                    (status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia ||
                     status == QMediaPlayer::BufferingMedia)) {
                    m_initialised = true;
                    if (m_current) {
                        m_started = true;
                        m_player->play();
                    }
                }
                redraw();
            });
    connect(m_player, &QMediaPlayer::errorOccurred, this,
            [this](QMediaPlayer::Error error, const QString&) {
                if (error != QMediaPlayer::NoError) fail();
            });
    connect(m_player, &QMediaPlayer::positionChanged, this, &MediaView::redraw);
    connect(m_player, &QMediaPlayer::durationChanged, this, &MediaView::redraw);
    connect(m_player, &QMediaPlayer::playbackStateChanged, this, &MediaView::redraw);
    // The lease supplies the address the player reads from, so it has to exist before setSource()
    // and be kept for as long as the player may read.
    m_lease = std::make_unique<MediaLease>(url);
    if (m_lease->localUrl().isEmpty()) {
        // Not an https address, or no loopback port: nothing the player may open.
        QTimer::singleShot(0, this, &MediaView::fail);
    } else {
        m_player->setSource(m_lease->localUrl());
    }
    // Sets the first state before any signal arrives: spinner shown, controls hidden, slider
    // disabled.
    redraw();
}

MediaView::~MediaView() {
    // The player's pipeline runs on GStreamer's threads: stop it and take its outputs away
    // while they all still exist, rather than leave the order to the children's teardown.
    if (m_sink) disconnect(m_sink, nullptr, this, nullptr);
    // The player is already null here if fail() ran. Otherwise it is deleted at once, not with
    // deleteLater(), so that it is gone before m_lease, a member, is destroyed after this body and
    // before the base class deletes the sink and the audio output.
    if (m_player) {
        disconnect(m_player, nullptr, this, nullptr);
        m_player->stop();
        m_player->setVideoSink(nullptr);
        m_player->setAudioOutput(nullptr);
        delete m_player;
        m_player = nullptr;
    }
}

// Leaving the page pauses it, but coming back resumes nothing: m_started is set by the first play,
// automatic or by button, so a page that has played once waits for the user.
void MediaView::setCurrent(bool current) {
    if (current == m_current) return;
    m_current = current;
    if (!current && m_player && m_player->playbackState() == QMediaPlayer::PlayingState)
        m_player->pause();
    // A neighbour built ahead of time plays when it first becomes the current page, as a
    // page built on arrival would.
    if (current && m_player && m_initialised && !m_started) {
        m_started = true;
        m_player->play();
    }
}

bool MediaView::playing() const {
    return m_player && m_player->playbackState() == QMediaPlayer::PlayingState;
}
qint64 MediaView::duration() const {
    return m_player ? m_player->duration() : 0;
}
// Returns 0 while the duration is unknown, which also keeps the bounds given to clamp in order. A
// player that reports slightly past the end is held to the duration.
qint64 MediaView::position() const {
    const qint64 d = duration();
    if (!m_player || d < 1) return 0;
    return std::clamp<qint64>(m_player->position(), 0, d);
}
QString MediaView::positionText() const {
    return m_pos->text();
}
// Controls can be hidden only on a video that is playing; a paused video and audio keep them
// whatever m_controls says.
bool MediaView::controlsShown() const {
    return m_controls || !playing() || m_audio;
}

// Part seconds are dropped and negative times count as zero: 65999 ms gives 65 s and "1:05",
// 3725000 ms gives 3725 s and "1:02:05".
QString MediaView::_t(qint64 ms) {
    const qint64 s = std::max<qint64>(0, ms) / 1000;
    if (s >= 3600)
        return u"%1:%2:%3"_s.arg(s / 3600)
            .arg(s / 60 % 60, 2, 10, QChar(u'0'))
            .arg(s % 60, 2, 10, QChar(u'0'));
    return u"%1:%2"_s.arg(s / 60).arg(s % 60, 2, 10, QChar(u'0'));
}

void MediaView::togglePlay() {
    if (!m_player || m_failed) return;
    if (playing()) {
        m_player->pause();
        return;
    }
    m_started = true;
    const qint64 d = duration();
    // At the end, play starts again from the beginning. The status is tested too, since the
    // position may stop a little short of the duration.
    if (d > 0 && (m_player->position() >= d || m_player->mediaStatus() == QMediaPlayer::EndOfMedia))
        m_player->setPosition(0);
    m_player->play();
}

// Runs its body once, however many errors are reported, so m_errorView is called at most once; it
// must hold a function.
void MediaView::fail() {
    if (m_failed) return;
    m_failed = true;
    if (m_player) {
        // Disconnecting first keeps the signals that stop() causes from reaching this object. The
        // player may be the sender of the signal being handled, hence deleteLater() instead of
        // delete.
        disconnect(m_player, nullptr, this, nullptr);
        m_player->stop();
        m_player->deleteLater();
        m_player = nullptr;
    }
    for (QWidget* w : {static_cast<QWidget*>(m_busy), static_cast<QWidget*>(m_play), m_strip})
        w->hide();
    viewer_parts::fillWith(this, m_errorView());
    emit changed();
}

void MediaView::redraw() {
    if (m_failed) return;
    const qint64 d = duration();
    const qint64 pos = position();
    // Covers setRange() too, because a narrower range can move the value and emit valueChanged.
    m_settingSlider = true;
    if (d < 1) {
        m_slider->setRange(0, 1);
        m_slider->setValue(0);
        m_slider->setEnabled(false);
    } else {
        m_slider->setRange(0, static_cast<int>(std::min<qint64>(d, INT_MAX)));
        m_slider->setValue(static_cast<int>(pos));
        m_slider->setEnabled(true);
    }
    m_settingSlider = false;
    m_pos->setText(_t(pos));
    m_dur->setText(_t(d));
    // playing() is false without a player, so the status calls after it never meet a null pointer.
    const bool buffering = playing() && (m_player->mediaStatus() == QMediaPlayer::BufferingMedia ||
                                         m_player->mediaStatus() == QMediaPlayer::StalledMedia);
    m_busy->setVisible(!m_initialised || buffering);
    const bool controls = m_initialised && controlsShown();
    m_play->setVisible(controls);
    m_strip->setVisible(controls);
    m_play->setGlyph(playing() ? util::Glyph::Pause : util::Glyph::Play);
    m_play->setToolTip(playing() ? u"Pause"_s : u"Play"_s);
    // Called directly because showing the strip or changing its contents does not resize this
    // widget. The handler ignores its argument, so null is fine here.
    resizeEvent(nullptr);
    update();
    emit changed();
}

// Fits the frame inside the widget without distortion, centred. A 1920×1080 frame in a 1000×400
// widget would be 562.5 high at full width, so it is bound by height instead: about 711×400,
// starting at x ≈ 144.
QRectF MediaView::pictureRect() const {
    qreal aspect = 16.0 / 9.0;
    if (!m_frame.isNull() && m_frame.height() > 0)
        aspect = static_cast<qreal>(m_frame.width()) / m_frame.height();
    QSizeF s(width(), width() / aspect);
    if (s.height() > height()) s = QSizeF(height() * aspect, height());
    return {QPointF((width() - s.width()) / 2, (height() - s.height()) / 2), s};
}

void MediaView::resizeEvent(QResizeEvent*) {
    m_busy->move((width() - m_busy->width()) / 2, (height() - m_busy->height()) / 2);
    m_play->move((width() - m_play->width()) / 2, (height() - m_play->height()) / 2);
    const int stripH = m_strip->sizeHint().height();
    m_strip->setGeometry(0, height() - stripH, width(), stripH);
    m_busy->raise();
}

void MediaView::paintEvent(QPaintEvent*) {
    if (m_failed) return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (m_audio) {
        const QRectF note(width() / 2.0 - m_st.note / 2, height() / 2.0 - m_st.noteAbove, m_st.note,
                          m_st.note);
        ui::paintGlyph(p, note, util::Glyph::Music, viewer_parts::ink(theme::viewerNoteAlpha),
                       m_st.noteGlyph);
        p.setPen(viewer_parts::ink());
        p.setFont(m_st.name.font());
        const qreal room = width() - 2 * m_st.nameSide;
        p.drawText(QRectF(m_st.nameSide, note.bottom() + m_st.nameGap, room, m_st.nameHeight),
                   Qt::AlignCenter, p.fontMetrics().elidedText(m_name, Qt::ElideMiddle, int(room)));
    } else if (!m_frame.isNull()) {
        p.drawImage(pictureRect(), m_frame);
    }
    // Child widgets paint after their parent, so this fill ends up behind the labels and the
    // slider.
    if (m_strip->isVisible())
        p.fillRect(m_strip->geometry(), theme::withAlpha(QColor::fromRgba(theme::viewerRgb), theme::viewerStripAlpha));
}

// The flag flips even when controlsShown() overrides it, so a tap on a paused video takes effect
// once it plays.
void MediaView::mouseReleaseEvent(QMouseEvent*) {
    m_controls = !m_controls;
    redraw();
}
