/*
 * Turns one received line into either a raise or a list of paths, with the raise winning.
 */
#include "share/handover.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace share_host {

HandOver readHandOver(const QByteArray& line) {
    HandOver handOver;
    const QJsonDocument doc = QJsonDocument::fromJson(line);
    if (doc.isObject() && doc.object().value("raise"_L1).toBool()) {
        handOver.raise = true;
        return handOver;
    }
    // Broken JSON or any other object yields an empty array here, so the result stays empty.
    for (const QJsonValue& v : doc.array())
        if (v.isString() && QFileInfo(v.toString()).isAbsolute()) handOver.files << v.toString();
    return handOver;
}

} // namespace share_host
