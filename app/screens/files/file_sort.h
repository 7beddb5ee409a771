#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <Qt>
#include <cstdint>
#include <optional>
#include <vector>

// The order a list of drive items or archive entries is shown in, chosen by the user and
// kept per kind of list. Everything a comparison needs is computed once per listing (a rank
// by name from the locale's collation, with numbers in names compared as numbers), so that
// a re-sort of 100,000 rows compares integers only.
namespace file_sort {

enum class Key { Name, Size, Modified };

struct Choice {
    Key key = Key::Name;
    Qt::SortOrder order = Qt::AscendingOrder;
    friend bool operator==(const Choice&, const Choice&) = default;
};

// What the order reads of one row.
struct Entry {
    bool folder = false;
    qint64 size = 0;
    std::optional<qint64> modified; // milliseconds since the epoch
    std::uint32_t nameRank = 0;     // from nameRanks
};

// The position of each name in the order a user expects: case-insensitive, numbers in number
// order, in the locale's collation; names that collate equal are told apart by `tieBreak`
// (the item's key), so the order never depends on where the service put an item.
[[nodiscard]] std::vector<std::uint32_t> nameRanks(const QStringList& names,
                                                   const QStringList& tieBreak);

// A key that compares printable ASCII names as nameRanks' collation does, much faster to
// make; none for other names, or where the locale's collation reorders ASCII letters.
[[nodiscard]] std::optional<QByteArray> quickNameKey(const QString& name);

// Row i shows entries[result[i]]: folders first, then by the chosen key in the chosen
// direction, ties by name and key. Rows without a date come after the dated ones either way.
[[nodiscard]] std::vector<int> order(const std::vector<Entry>& entries, Choice choice);

// The label a header or menu shows for a key ("Name", "Size", "Modified").
[[nodiscard]] QString label(Key key);

// The remembered choice for one kind of list ("files", "search", "shared", "zip").
[[nodiscard]] Choice load(const QString& list);
void save(const QString& list, Choice choice);

} // namespace file_sort
