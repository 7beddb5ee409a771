#include "screens/files/file_sort.h"

#include <QCollator>
#include <QHash>
#include <QLocale>
#include <QMutex>
#include <QSettings>
#include <QThread>
#include <QtConcurrent/QtConcurrentMap>
#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <numeric>
#include <string>
#include <string_view>

using namespace Qt::StringLiterals;

namespace file_sort {

namespace {

// The order a person reads names in, as QCollator gives it: case-insensitive, numbers
// in number order.
QCollator readingCollator(const QLocale& locale) {
    QCollator collator(locale);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(true);
    return collator;
}

// The locale used for names. The "C" locale of a bare environment compares code units, case
// and all: names are then ordered as the app's own English (United States) would.
QLocale namesLocale() {
    QLocale locale;
    if (locale.language() == QLocale::C) locale = QLocale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

// Making a QCollator key costs about 1 µs a name, most of the time a long listing takes to
// show. For a locale whose collation of printable ASCII is the plain one (no letters joined
// or moved, as in English), a name of printable ASCII compares like a string of one weight
// per character, a run of digits counting as one number whatever its leading zeros. The
// weights are read from the collator itself, so they follow the collation library's own
// order of punctuation and symbols; probes confirm the rules before they are trusted.
class AsciiWeights {
public:
    // Weights for `locale`, or null where its collation of ASCII is not the plain one.
    [[nodiscard]] static const AsciiWeights* forLocale(const QLocale& locale) {
        static QMutex mutex;
        static QHash<QString, std::shared_ptr<const AsciiWeights>> known;
        const QString name = locale.name();
        const QMutexLocker lock(&mutex);
        auto it = known.find(name);
        if (it == known.end()) {
            std::shared_ptr<const AsciiWeights> w;
            // Other languages join or reorder ASCII letters ("ch", "aa", "ll"…), which no
            // table of single characters can say.
            if (locale.language() == QLocale::English) w = make(readingCollator(locale));
            it = known.insert(name, w);
        }
        return it->get();
    }

    // Appends the key of `name` to `out`; false if the name needs the collator.
    [[nodiscard]] bool appendKey(const QString& name, std::string& out) const {
        const char16_t* s = reinterpret_cast<const char16_t*>(name.utf16());
        const qsizetype n = name.size();
        for (qsizetype i = 0; i < n;) {
            const char16_t c = s[i];
            if (c < 0x20 || c > 0x7e) return false;
            if (c < u'0' || c > u'9') {
                out.push_back(static_cast<char>(m_weight[c]));
                ++i;
                continue;
            }
            qsizetype end = i;
            while (end < n && s[end] >= u'0' && s[end] <= u'9') ++end;
            // The collation library splits very long numbers into pieces; leave those to it.
            if (end - i > kLongestNumber) return false;
            while (i + 1 < end && s[i] == u'0') ++i;
            out.push_back(static_cast<char>(m_numberWeight));
            out.push_back(static_cast<char>(end - i));
            for (; i < end; ++i) out.push_back(static_cast<char>(s[i] - u'0'));
        }
        return true;
    }

private:
    static constexpr qsizetype kLongestNumber = 200;

    static std::shared_ptr<const AsciiWeights> make(const QCollator& collator) {
        auto w = std::make_shared<AsciiWeights>();
        QStringList chars;
        for (char16_t c = 0x20; c <= 0x7e; ++c) chars << QString(QChar(c));
        std::stable_sort(chars.begin(), chars.end(), [&](const QString& a, const QString& b) {
            return collator.compare(a, b) < 0;
        });
        // Weights start at 1 and rise with each change in the order; the digits, which must
        // stand together in number order, share one weight, that of a number.
        int weight = 0;
        int digitsSeen = 0;
        for (qsizetype i = 0; i < chars.size(); ++i) {
            const char16_t c = chars[i].at(0).unicode();
            const bool digit = c >= u'0' && c <= u'9';
            if (digit) {
                if (c != u'0' + digitsSeen) return {};
                if (digitsSeen++ == 0) w->m_numberWeight = static_cast<std::uint8_t>(++weight);
                continue;
            }
            if (digitsSeen > 0 && digitsSeen < 10) return {};
            if (i == 0 || collator.compare(chars[i - 1], chars[i]) != 0) ++weight;
            w->m_weight[c] = static_cast<std::uint8_t>(weight);
        }
        if (digitsSeen != 10 || weight > 250) return {};
        if (!w->agreesWith(collator)) return {};
        return w;
    }

    // Pairs where a collation that is not the plain one would differ from the weights.
    [[nodiscard]] bool agreesWith(const QCollator& collator) const {
        static const char* const probes[] = {
            "a1",    "a01",   "a 1",   "a",      "a2",     "a10",   "a1b",  "a01c",  "1.5",
            "1.10",  "x9",    "x!",    "co-op",  "coop",   "cop",   "co op", "a-b",  "ab",
            "ch",    "ci",    "cz",    "h",      "aa",     "z",     "ll",    "lz",   "y",
            "i",     "j",     "ij",    "v",      "w",      "oe",    "o",     "ae",   "af",
            "0",     "00",    "007",   "7",      "A_b",    "a-B",   "a.b",   "a'b",  "file (2)",
            "file 2", "File2", "Z9",   "z10",    "item 1.txt", "item1.txt", "a~", "a$", "a]",
        };
        QStringList names;
        for (const char* p : probes) names << QString::fromLatin1(p);
        for (const QString& a : names)
            for (const QString& b : names) {
                std::string ka, kb;
                if (!appendKey(a, ka) || !appendKey(b, kb)) return false;
                const int byKey = ka.compare(kb);
                const int byCollator = collator.compare(a, b);
                if ((byKey < 0) != (byCollator < 0) || (byKey == 0) != (byCollator == 0))
                    return false;
            }
        return true;
    }

    std::array<std::uint8_t, 0x80> m_weight{};
    std::uint8_t m_numberWeight = 0;
};

constexpr size_t kMaxSlices = 8;

// Ranks n names by `less`, with keys made by `makeKeys(slice, begin, end)`: a long listing makes
// and sorts its keys in a few slices at once, and the sorted slices are then merged.
template <typename MakeKeys, typename Less>
std::vector<std::uint32_t> rankSliced(size_t n, MakeKeys makeKeys, Less less) {
    constexpr size_t kSlice = 8192;
    const size_t slices = std::clamp<size_t>(
        n / kSlice, 1, static_cast<size_t>(std::clamp(QThread::idealThreadCount(), 1, int{kMaxSlices})));
    std::vector<std::uint32_t> byName(n);
    std::iota(byName.begin(), byName.end(), 0u);
    std::vector<size_t> bounds(slices + 1);
    for (size_t i = 0; i <= slices; ++i) bounds[i] = n * i / slices;
    auto sortSlice = [&](size_t slice) {
        makeKeys(slice, bounds[slice], bounds[slice + 1]);
        std::sort(byName.begin() + static_cast<std::ptrdiff_t>(bounds[slice]),
                  byName.begin() + static_cast<std::ptrdiff_t>(bounds[slice + 1]), less);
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
                                   less);
            }
    }
    std::vector<std::uint32_t> rank(n);
    for (size_t i = 0; i < n; ++i) rank[byName[i]] = static_cast<std::uint32_t>(i);
    return rank;
}

} // namespace

std::optional<QByteArray> quickNameKey(const QString& name) {
    const AsciiWeights* weights = AsciiWeights::forLocale(namesLocale());
    std::string key;
    if (!weights || !weights->appendKey(name, key)) return std::nullopt;
    return QByteArray(key.data(), static_cast<qsizetype>(key.size()));
}

std::vector<std::uint32_t> nameRanks(const QStringList& names, const QStringList& tieBreak) {
    const QLocale locale = namesLocale();
    const size_t n = static_cast<size_t>(names.size());
    // Names equal to the collation ("Report" and "report", "a01" and "a1"): the exact
    // text, then the key.
    auto tie = [&](std::uint32_t a, std::uint32_t b) {
        if (const int c = names[a].compare(names[b]); c != 0) return c < 0;
        const QString& ka = a < tieBreak.size() ? tieBreak[a] : QString();
        const QString& kb = b < tieBreak.size() ? tieBreak[b] : QString();
        if (const int c = ka.compare(kb); c != 0) return c < 0;
        return a < b;
    };

    if (const AsciiWeights* weights = AsciiWeights::forLocale(locale)) {
        // Each name's key is a view into its slice's buffer, made once the slice is done.
        std::vector<std::string_view> keys(n);
        std::array<std::string, kMaxSlices> buffers;
        std::atomic<bool> allQuick = true;
        std::vector<std::uint32_t> ranks = rankSliced(
            n,
            [&](size_t slice, size_t begin, size_t end) {
                std::string buffer;
                std::vector<size_t> ends;
                ends.reserve(end - begin);
                for (size_t i = begin; i < end; ++i) {
                    if (!allQuick || !weights->appendKey(names[static_cast<qsizetype>(i)], buffer)) {
                        allQuick = false;
                        buffer.clear();
                        ends.assign(end - begin, 0);
                        break;
                    }
                    ends.push_back(buffer.size());
                }
                std::string& owned = buffers[slice];
                owned = std::move(buffer);
                size_t from = 0;
                for (size_t i = begin; i < end; ++i) {
                    keys[i] = std::string_view(owned).substr(from, ends[i - begin] - from);
                    from = ends[i - begin];
                }
            },
            [&](std::uint32_t a, std::uint32_t b) {
                if (const int c = keys[a].compare(keys[b]); c != 0) return c < 0;
                return tie(a, b);
            });
        if (allQuick) return ranks;
    }

    std::vector<QCollatorSortKey> keys(n, QCollator(locale).sortKey(QString()));
    return rankSliced(
        n,
        [&](size_t, size_t begin, size_t end) {
            const QCollator collator = readingCollator(locale);
            for (size_t i = begin; i < end; ++i)
                keys[i] = collator.sortKey(names[static_cast<qsizetype>(i)]);
        },
        [&](std::uint32_t a, std::uint32_t b) {
            if (const int c = keys[a].compare(keys[b]); c != 0) return c < 0;
            return tie(a, b);
        });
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
