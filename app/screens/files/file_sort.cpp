#include "screens/files/file_sort.h"

#include <QCollator>
#include <QLocale>
#include <QSettings>
#include <QThread>
#include <QtConcurrent/QtConcurrentMap>
#include <algorithm>
#include <numeric>

using namespace Qt::StringLiterals;

namespace file_sort {

std::vector<std::uint32_t> nameRanks(const QStringList& names, const QStringList& tieBreak) {
    // The "C" locale of a bare environment compares code units, case and all: names are
    // then ordered as the app's own English (United States) would.
    QLocale locale;
    if (locale.language() == QLocale::C) locale = QLocale(QLocale::English, QLocale::UnitedStates);
    const size_t n = static_cast<size_t>(names.size());
    auto less = [&](const std::vector<QCollatorSortKey>& keys, std::uint32_t a, std::uint32_t b) {
        if (const int c = keys[a].compare(keys[b]); c != 0) return c < 0;
        // Names equal to the collation ("Report" and "report"): the exact text, then the key.
        if (const int c = names[a].compare(names[b]); c != 0) return c < 0;
        const QString& ka = a < tieBreak.size() ? tieBreak[a] : QString();
        const QString& kb = b < tieBreak.size() ? tieBreak[b] : QString();
        if (const int c = ka.compare(kb); c != 0) return c < 0;
        return a < b;
    };
    // Making a collation key is most of the cost (about 1 µs a name): a long listing makes
    // and sorts them in a few slices at once, each with a collator of its own, and the
    // sorted slices are then merged.
    constexpr size_t kSlice = 8192;
    const size_t slices = std::clamp<size_t>(
        n / kSlice, 1, static_cast<size_t>(std::clamp(QThread::idealThreadCount(), 1, 8)));
    // Filled in place by the slices; each slot starts as a copy of one shared key.
    std::vector<QCollatorSortKey> keys(n, QCollator(locale).sortKey(QString()));
    std::vector<std::uint32_t> byName(n);
    std::iota(byName.begin(), byName.end(), 0u);
    std::vector<size_t> bounds(slices + 1);
    for (size_t i = 0; i <= slices; ++i) bounds[i] = n * i / slices;
    auto sortSlice = [&](size_t slice) {
        QCollator collator(locale);
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        collator.setNumericMode(true);
        for (size_t i = bounds[slice]; i < bounds[slice + 1]; ++i)
            keys[i] = collator.sortKey(names[static_cast<qsizetype>(i)]);
        std::sort(byName.begin() + static_cast<std::ptrdiff_t>(bounds[slice]),
                  byName.begin() + static_cast<std::ptrdiff_t>(bounds[slice + 1]),
                  [&](std::uint32_t a, std::uint32_t b) { return less(keys, a, b); });
    };
    if (slices == 1) {
        sortSlice(0);
    } else {
        std::vector<size_t> all(slices);
        std::iota(all.begin(), all.end(), size_t{0});
        QtConcurrent::blockingMap(all, sortSlice);
        for (size_t width = 1; width < slices; width *= 2)
            for (size_t lo = 0; lo + width < slices; lo += 2 * width) {
                const auto begin = byName.begin();
                std::inplace_merge(begin + static_cast<std::ptrdiff_t>(bounds[lo]),
                                   begin + static_cast<std::ptrdiff_t>(bounds[lo + width]),
                                   begin + static_cast<std::ptrdiff_t>(
                                               bounds[std::min(lo + 2 * width, slices)]),
                                   [&](std::uint32_t a, std::uint32_t b) {
                                       return less(keys, a, b);
                                   });
            }
    }
    std::vector<std::uint32_t> rank(n);
    for (size_t i = 0; i < n; ++i) rank[byName[i]] = static_cast<std::uint32_t>(i);
    return rank;
}

std::vector<int> order(const std::vector<Entry>& entries, Choice choice) {
    std::vector<int> rows(entries.size());
    std::iota(rows.begin(), rows.end(), 0);
    const bool down = choice.order == Qt::DescendingOrder;
    auto less = [&](int ia, int ib) {
        const Entry& a = entries[static_cast<size_t>(ia)];
        const Entry& b = entries[static_cast<size_t>(ib)];
        if (a.folder != b.folder) return a.folder;
        switch (choice.key) {
        case Key::Name:
            return down ? b.nameRank < a.nameRank : a.nameRank < b.nameRank;
        case Key::Size:
            if (a.size != b.size) return down ? b.size < a.size : a.size < b.size;
            break;
        case Key::Modified:
            if (a.modified.has_value() != b.modified.has_value()) return a.modified.has_value();
            if (a.modified && *a.modified != *b.modified)
                return down ? *b.modified < *a.modified : *a.modified < *b.modified;
            break;
        }
        return a.nameRank < b.nameRank;
    };
    // Ranks are unique, so every comparison decides and the order is total.
    std::sort(rows.begin(), rows.end(), less);
    return rows;
}

QString label(Key key) {
    switch (key) {
    case Key::Size:
        return u"Size"_s;
    case Key::Modified:
        return u"Modified"_s;
    case Key::Name:
        break;
    }
    return u"Name"_s;
}

namespace {
QString settingsKey(const QString& list) {
    return u"sort."_s + list;
}
} // namespace

Choice load(const QString& list) {
    const QString stored = QSettings().value(settingsKey(list)).toString();
    Choice c;
    const QString key = stored.section(u' ', 0, 0);
    if (key == "size"_L1)
        c.key = Key::Size;
    else if (key == "modified"_L1)
        c.key = Key::Modified;
    if (stored.section(u' ', 1, 1) == "descending"_L1) c.order = Qt::DescendingOrder;
    return c;
}

void save(const QString& list, Choice choice) {
    const char* key = choice.key == Key::Size       ? "size"
                      : choice.key == Key::Modified ? "modified"
                                                    : "name";
    QSettings().setValue(settingsKey(list),
                         QString::fromLatin1(key) + u' ' +
                             (choice.order == Qt::DescendingOrder ? u"descending"_s
                                                                  : u"ascending"_s));
}

} // namespace file_sort
