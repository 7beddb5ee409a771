/*
 * Works out where a drive item lands in another folder, refuses moves that make no sense and
 * carries out the rest one by one. Everything is done on key text, so folders must come in as the
 * prefixes folderPrefix makes: "/a/b" becomes "a/b/" and "/" becomes "". moveAll asks refusal
 * about each item and sends a request only when there is no objection.
 */
#include "service/drive_move.h"

#include "errors.h"
#include "task_util.h"

using namespace Qt::StringLiterals;

namespace drive_move {

QString folderPrefix(QString folder) {
    while (folder.startsWith(u'/'))
        folder.remove(0, 1);
    if (!folder.isEmpty() && !folder.endsWith(u'/')) folder += u'/';
    return folder;
}

QString destination(const DriveItem& item, const QString& folder) {
    QString own = item.key;
    // A folder's closing slash must go before the last segment is cut out, or that segment would
    // be empty: "x/Photos/" moved into "a/" gives "a/Photos/".
    if (own.endsWith(u'/')) own.chop(1);
    QString to = folder + own.mid(own.lastIndexOf(u'/') + 1);
    if (item.isFolder) to += u'/';
    return to;
}

namespace {

// The folder that holds the key (not the listed path, which may differ in a shared view).
QString keyParent(const DriveItem& item) {
    QString k = item.key;
    if (k.endsWith(u'/')) k.chop(1);
    const qsizetype slash = k.lastIndexOf(u'/');
    return slash < 0 ? QString() : k.left(slash + 1);
}

QString intoItself() {
    return u"A folder can't be moved into itself or a folder inside it."_s;
}

} // namespace

std::optional<QString> refusal(const DriveItem& item, const QString& folder) {
    if (keyParent(item) == folder) return u"It's already in that folder."_s;
    // The closing slash on a folder's key keeps neighbours apart: "a/b/" is a prefix of "a/b/c/"
    // but not of "a/bc/".
    if (item.isFolder && folder.startsWith(item.key)) return intoItself();
    return std::nullopt;
}

std::optional<QString> pickRefusal(const QList<DriveItem>& items, const QString& folder) {
    // all_of is true for an empty list, so without this exit an empty selection would be reported
    // as already there.
    if (items.isEmpty()) return std::nullopt;
    for (const DriveItem& i : items)
        if (i.isFolder && folder.startsWith(i.key)) return intoItself();
    const bool allThere = std::all_of(items.cbegin(), items.cend(), [&](const DriveItem& i) {
        return keyParent(i) == folder;
    });
    if (allThere)
        return items.size() == 1 ? u"It's already in this folder."_s
                                 : u"They're already in this folder."_s;
    return std::nullopt;
}

QCoro::Task<QList<Outcome>> moveAll(Api api, QList<DriveItem> items, QString folder) {
    QList<Outcome> out;
    for (const DriveItem& item : std::as_const(items)) {
        Outcome o{item, destination(item, folder), refusal(item, folder)};
        if (!o.error) {
            try {
                (void)co_await api.move(item, folder);
            } catch (const NetworkError& e) {
                // This handler must stay ahead of the general one, which would catch a
                // NetworkError too and leave `network` false.
                o.error = e.message();
                o.network = true;
            } catch (...) {
                o.error = errorText(std::current_exception());
            }
        }
        out << o;
    }
    co_return out;
}

} // namespace drive_move
