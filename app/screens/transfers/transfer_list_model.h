#pragma once

#include "screens/transfers/transfer_row.h"

#include <QAbstractListModel>
#include <array>

// The rows of one transfers panel. Each new snapshot is applied as the changes it makes:
// rows that left are removed, new ones inserted, moved ones moved, and a row whose text or
// bar changed reports only the roles that changed. A poll of thousands of uploads then costs
// the view only the rows that differ, and the current row, the focus and the scroll
// position of the list stay where the user left them.
class TransferListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        KindRole = Qt::UserRole + 1, // TransferRow::Kind
        LabelRole,                   // QString
        StatusRole,                  // QString
        ToneRole,                    // transfers_screen::Tone
        HasBarRole,                  // bool
        BarRole,                     // double in 0..1; invalid while indeterminate
        ActionsRole,                 // QList<transfers_screen::TransferAction>
        KeyRole,                     // QString
    };

    using QAbstractListModel::QAbstractListModel;

    // Makes the rows `rows` (keys unique) with the fewest changes from the rows shown.
    void apply(QList<TransferRow> rows);
    [[nodiscard]] const QList<TransferRow>& rows() const { return m_rows; }
    // The row of `key`, or -1.
    [[nodiscard]] int rowOf(const QString& key) const;
    // Rows whose bar runs by itself, and rows of each shape (kind, bar or not), kept as the
    // rows change so that the view neither walks the list to size it nor to animate.
    [[nodiscard]] int indeterminateCount() const { return m_indeterminate; }
    [[nodiscard]] int shapeCount(TransferRow::Kind kind, bool hasBar) const {
        return m_shapes[shape(kind, hasBar)];
    }

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;

private:
    [[nodiscard]] static int shape(TransferRow::Kind kind, bool hasBar) {
        return int(kind) * 2 + (hasBar ? 1 : 0);
    }
    void count(const TransferRow& row, int sign);
    void insertRun(int at, QList<TransferRow>::const_iterator first,
                   QList<TransferRow>::const_iterator last);
    void removeRun(int first, int last);
    void update(int row, TransferRow next, QList<int>& roles);
    void updateRange(QList<TransferRow>& next, int first, int last);

    // Gathers the changes of neighbouring rows into one dataChanged.
    class ChangeRun {
    public:
        explicit ChangeRun(TransferListModel* model) : m_model(model) {}
        ~ChangeRun();
        ChangeRun(const ChangeRun&) = delete;
        ChangeRun& operator=(const ChangeRun&) = delete;
        void add(int row, QList<int> roles);
        void flush();

    private:
        TransferListModel* m_model;
        int m_first = -1;
        int m_last = -1;
        QList<int> m_roles;
    };

    QList<TransferRow> m_rows;
    int m_indeterminate = 0;
    std::array<int, 8> m_shapes{};
};
