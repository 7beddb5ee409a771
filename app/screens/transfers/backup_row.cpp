#include "screens/transfers/backup_row.h"

#include "widgets/ui.h"

#include <QPainter>

using namespace Qt::StringLiterals;

BackupRow::BackupRow() {
    setObjectName(u"backupRow"_s);
    setFixedHeight(ui::st::transferRow.uploadHeight);
}

void BackupRow::setStatus(const std::optional<EngineStatus>& status) {
    m_on = status && status->backupEnabled;
    if (m_on) {
        m_title = u"Photo backup is on"_s;
        m_detail = u"%1 backed up · /%2"_s.arg(status->backedUp).arg(status->folder);
        if (status->wifiOnly) m_detail += u" · Wi-Fi only"_s;
    } else {
        m_title = u"Photo backup is off"_s;
        m_detail = u"Turn it on in Settings"_s;
    }
    update();
}

void BackupRow::paintEvent(QPaintEvent*) {
    const ui::TransferRowStyle& s = ui::st::transferRow;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Tok& t = Tok::of(this);
    const QColor c = m_on ? theme::active().success : t.muted;
    ui::paintTile(p, QRectF(s.pad, (height() - s.icon) / 2.0, s.icon, s.icon),
                  m_on ? util::Glyph::CheckCircle : util::Glyph::Image, c, s.iconGlyph);
    const int x = s.pad + s.icon + s.textGap;
    const int w = width() - x - s.pad;
    p.setPen(t.foreground);
    p.setFont(s.name.font());
    p.drawText(QRect(x, s.backupTitleTop, w, s.nameHeight), Qt::AlignLeft | Qt::AlignVCenter, m_title);
    p.setPen(t.muted);
    const QFont small = s.status.font();
    p.setFont(small);
    p.drawText(QRect(x, s.backupDetailTop, w, s.statusHeight), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(small).elidedText(m_detail, Qt::ElideRight, w));
}
