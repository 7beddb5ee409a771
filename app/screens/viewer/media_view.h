#pragma once

#include "ui/style.h"

#include <QImage>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>

class MediaLease;
class QAudioOutput;
class QLabel;
class QMediaPlayer;
class QSlider;
class QVideoSink;
namespace ui {
class IconButton;
class Spinner;
} // namespace ui

// Audio or video from a network address on the platform's media player, with the play
// button, the time labels and the slider. Only the current page plays; a page that stops
// being current pauses, and the player goes with the page.
class MediaView : public QWidget {
    Q_OBJECT
public:
    MediaView(QUrl url, bool audio, QString name, bool current,
               std::function<QWidget*()> errorView, QWidget* parent = nullptr,
              const ui::MediaViewStyle& s = ui::st::mediaView);
    ~MediaView() override;

    void setCurrent(bool current);
    [[nodiscard]] bool initialised() const { return m_initialised; }
    [[nodiscard]] bool failed() const { return m_failed; }
    [[nodiscard]] bool playing() const;
    [[nodiscard]] bool controlsShown() const;
    [[nodiscard]] qint64 position() const;
    [[nodiscard]] qint64 duration() const;
    [[nodiscard]] QMediaPlayer* player() const { return m_player; }
    [[nodiscard]] QSlider* slider() const { return m_slider; }
    [[nodiscard]] QString positionText() const;
    // The play/pause button's action.
    void togglePlay();
    // M:SS under an hour, H:MM:SS from one.
    [[nodiscard]] static QString _t(qint64 ms);

signals:
    void changed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void redraw();
    void fail();
    [[nodiscard]] QRectF pictureRect() const;

    const ui::MediaViewStyle& m_st;
    QString m_name;
    // The player reads the https source through the client's own transport, over a
    // loopback address that lives as long as this page.
    std::unique_ptr<MediaLease> m_lease;
    bool m_audio;
    bool m_current;
    std::function<QWidget*()> m_errorView;
    QMediaPlayer* m_player = nullptr;
    QAudioOutput* m_output = nullptr;
    QVideoSink* m_sink = nullptr;
    QImage m_frame;
    bool m_initialised = false;
    bool m_failed = false;
    bool m_controls = true;
    bool m_started = false;
    ui::Spinner* m_busy;
    ui::IconButton* m_play;
    QWidget* m_strip;
    QLabel* m_pos;
    QLabel* m_dur;
    QSlider* m_slider;
    bool m_settingSlider = false;
};
