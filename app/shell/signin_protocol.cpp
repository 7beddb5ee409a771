#include "shell/signin_protocol.h"

#include <QJsonDocument>

namespace signin_protocol {

QByteArray encode(const QJsonObject& message) {
    // Compact JSON escapes every newline inside strings, so one message is one line.
    return QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n';
}

QList<QJsonObject> takeMessages(QByteArray& buffer, bool* dropped) {
    QList<QJsonObject> out;
    qsizetype start = 0;
    while (true) {
        const qsizetype end = buffer.indexOf('\n', start);
        if (end < 0) break;
        const QByteArrayView line(buffer.constData() + start, end - start);
        start = end + 1;
        if (line.size() > maxLineBytes) {
            if (dropped) *dropped = true;
            continue;
        }
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(line.toByteArray(), &error);
        if (error.error == QJsonParseError::NoError && doc.isObject())
            out.append(doc.object());
        else if (dropped)
            *dropped = true;
    }
    buffer.remove(0, start);
    if (buffer.size() > maxLineBytes) {
        // An endless line: forget it, and skip what is left of it when its end arrives.
        buffer.clear();
        buffer.append('\0');
        if (dropped) *dropped = true;
    }
    return out;
}

} // namespace signin_protocol
