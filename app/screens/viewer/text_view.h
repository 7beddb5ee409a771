#pragma once

#include "ui/style.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <QWidget>

namespace viewer_screen {

// The first MiB of a text file as the viewers show it: UTF-8 with every bad or cut
// sequence replaced by U+FFFD.
inline constexpr qint64 kTextLimit = 1048576;
[[nodiscard]] QString decodeText(const QByteArray& bytes);

// A selectable monospaced text body on near-black, with "(empty file)" for an empty one
// and a muted note under it when given; `topMargin` keeps it below a translucent bar.
[[nodiscard]] QWidget* makeTextBody(const QString& text, bool empty, const QString& note,
                                    int topMargin, const ui::TextPageStyle& s = ui::st::textPage);

} // namespace viewer_screen

// The first MiB of a text file.
class TextView : public QWidget {
    Q_OBJECT
public:
    TextView(QUrl url, qint64 size, QWidget* parent = nullptr,
             const ui::ViewerLoadingStyle& s = ui::st::viewerLoading);
    [[nodiscard]] bool done() const { return m_done; }
    [[nodiscard]] QString text() const { return m_text; }
    [[nodiscard]] QString note() const { return m_note; }

signals:
    void loaded();

private:
    QCoro::Task<void> load();
    QUrl m_url;
    qint64 m_size;
    bool m_done = false;
    QString m_text;
    QString m_note;
};
