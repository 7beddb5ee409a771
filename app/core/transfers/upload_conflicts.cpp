/*
 * Settles name clashes for a batch of uploads against a per-folder set of taken names. resolve()
 * gets that set from namesIn(), which lists a folder on first need, and on a clash applies the
 * fixed choice or asks. Names handed out are in the same set, so two files of one batch with equal
 * names clash with each other too.
 */
#include "transfers/upload_conflicts.h"
#include "transfers/downloads.h"

#include <utility>

using namespace Qt::StringLiterals;

std::optional<ConflictChoice> conflictChoiceFromText(const QString& text) {
    if (text == "replace"_L1) return ConflictChoice::Replace;
    if (text == "keep-both"_L1) return ConflictChoice::KeepBoth;
    if (text == "skip"_L1) return ConflictChoice::Skip;
    return std::nullopt;
}

QString conflictChoiceText(ConflictChoice choice) {
    switch (choice) {
    case ConflictChoice::Replace: return u"replace"_s;
    case ConflictChoice::Skip: return u"skip"_s;
    case ConflictChoice::KeepBoth: break;
    }
    return u"keep-both"_s;
}

UploadConflicts::UploadConflicts(Lister lister, ConflictChoice fixed)
    : m_lister(std::move(lister)), m_fixed(fixed) {}

UploadConflicts::UploadConflicts(Lister lister, Asker asker)
    : m_lister(std::move(lister)), m_asker(std::move(asker)) {}

QCoro::Task<QSet<QString>*> UploadConflicts::namesIn(const QString& destination) {
    if (const auto it = m_names.find(destination); it != m_names.end()) co_return &it->second;
    // A folder that its listed parent does not hold is empty (a folder upload creates its
    // sub-folders as it goes): no need to ask the service.
    const qsizetype slash = destination.lastIndexOf(u'/');
    // For "a/b" the parent is "a" and the leaf "b"; for "a" the parent is the root, keyed by the
    // empty string.
    const QString parent = slash < 0 ? QString() : destination.left(slash);
    const QString leaf = destination.mid(slash + 1);
    if (!destination.isEmpty()) {
        if (const auto up = m_names.find(parent); up != m_names.end() && !up->second.contains(leaf))
            co_return &m_names[destination];
    }
    // The entry is made only after the listing succeeds; if the lister throws, nothing is stored
    // and the next call lists again.
    const QStringList listed = co_await m_lister(destination);
    ++m_listings;
    QSet<QString>& names = m_names[destination];
    names = QSet<QString>(listed.begin(), listed.end());
    co_return &names;
}

QCoro::Task<std::optional<QString>> UploadConflicts::resolve(QString destination, QString name) {
    QSet<QString>* names = co_await namesIn(destination);
    if (!names->contains(name)) {
        names->insert(name);
        co_return name;
    }
    ConflictChoice choice = ConflictChoice::KeepBoth;
    if (m_fixed) {
        choice = *m_fixed;
    } else {
        // An unknown size (-1) counts as a batch, so only a known count of one withholds the offer
        // to answer for all.
        const Answer answer = co_await m_asker(name, destination, m_batchSize != 1);
        choice = answer.choice;
        if (answer.forAll) m_fixed = choice;
    }
    switch (choice) {
    // The name is already in the set, so there is nothing to insert.
    case ConflictChoice::Replace: co_return name;
    case ConflictChoice::Skip:
        m_skipped.append(destination.isEmpty() ? name : destination + u'/' + name);
        co_return std::nullopt;
    case ConflictChoice::KeepBoth: break;
    }
    const QString free =
        Downloads::freeVariant(name, [names](const QString& n) { return names->contains(n); });
    names->insert(free);
    co_return free;
}
