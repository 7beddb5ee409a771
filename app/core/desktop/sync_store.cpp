/*
 * Turns the bytes of the store and its journal into values, limiting what damage costs. In the
 * store, one bad folder record withholds the whole list, yet the pause flag and finished keys are
 * still read; in the journal, a bad line costs only itself.
 */
#include "desktop/sync_store.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace sync_store {

Contents read(const QByteArray& store) {
    Contents contents;
    const QJsonDocument doc = QJsonDocument::fromJson(store);
    if (!doc.isObject()) return contents;
    contents.parsed = true;
    const QJsonObject root = doc.object();
    QList<SyncFolder> folders;
    bool foldersOk = true;
    for (const QJsonValue& v : root.value("folders"_L1).toArray()) {
        const QJsonValue local = v.toObject().value("local"_L1);
        const QJsonValue remote = v.toObject().value("remote"_L1);
        if (!local.isString() || !remote.isString()) {
            foldersOk = false;
            break;
        }
        SyncFolder folder{local.toString(), remote.toString()};
        // Added later than the folders themselves: missing means a plain folder, and a
        // value of the wrong type is read as missing rather than costing the list.
        const QJsonObject o = v.toObject();
        folder.paused = o.value("paused"_L1).toBool(false);
        // Blank patterns are dropped, but the others keep their surrounding spaces, as trimming
        // serves only the test.
        for (const QJsonValue& pattern : o.value("exclude"_L1).toArray())
            if (pattern.isString() && !pattern.toString().trimmed().isEmpty())
                folder.exclude << pattern.toString();
        // A negative limit becomes 0, the same as a missing one.
        folder.maxBytes = std::max<qint64>(0, o.value("maxBytes"_L1).toInteger(0));
        folders << folder;
    }
    // A missing or empty list still sets an empty value here; none is left only for a malformed
    // record.
    if (foldersOk) contents.folders = folders;
    contents.paused = root.value("paused"_L1).toBool(false);
    for (const QJsonValue& v : root.value("done"_L1).toArray())
        if (v.isString()) contents.done.insert(v.toString());
    return contents;
}

QStringList journalKeys(const QByteArray& journal, const QStringList& prefixes) {
    QStringList keys;
    for (const QByteArray& line : journal.split('\n')) {
        const QJsonDocument doc = QJsonDocument::fromJson(line);
        // A valid line is an array of exactly one string, such as ["key"]; the empty piece after a
        // final newline fails to parse and is skipped.
        if (!doc.isArray() || doc.array().size() != 1) continue;
        const QString key = doc.array().at(0).toString();
        if (key.isEmpty()) continue;
        for (const QString& prefix : prefixes) {
            if (key.startsWith(prefix)) {
                keys << key;
                // Stopping at the first match lists a line's key once even when several prefixes
                // fit it. Keys repeated on separate lines stay repeated.
                break;
            }
        }
    }
    return keys;
}

} // namespace sync_store
