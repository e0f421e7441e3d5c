#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <vector>

namespace core {
class Query;
class QueryModel;
} // namespace core

namespace ui {

// The tip of a grid and its column titles.
extern const QString kSortTip;

// What stands under a column in the grid's footer row.
enum class FooterKind { None, Text, Count, Sum };
struct FooterCell {
    FooterKind kind = FooterKind::None;
    QString text;
    Qt::Alignment alignment = Qt::AlignCenter;
};
inline FooterCell footerText(const QString &text, Qt::Alignment alignment = Qt::AlignCenter)
{
    return {FooterKind::Text, text, alignment};
}
// The number of rows shown.
inline FooterCell footerCount(Qt::Alignment alignment = Qt::AlignCenter) { return {FooterKind::Count, {}, alignment}; }
// The sum of the column's numbers over the rows shown.
inline FooterCell footerSum(Qt::Alignment alignment = Qt::AlignCenter) { return {FooterKind::Sum, {}, alignment}; }

enum class CellKind {
    Value, // numbers as the program writes them, everything else as stored
    Time,  // a time of day, shown as hh:mm:ss
    Fen,   // money kept in whole fen, shown (and exported, and summed) as yuan with two decimals
};

// A column the window declares: the query column it shows and how.
struct GridColumn {
    QString field = {};
    QString title = {}; // empty: the field name
    int width = 0; // pixels; 0 leaves the grid's default
    CellKind kind = CellKind::Value;
    FooterCell footer = {};
};

// A column showing `field` under its own name, `width` pixels wide.
inline GridColumn column(const char16_t *field, int width)
{
    GridColumn c;
    c.field = QString::fromUtf16(field);
    c.width = width;
    return c;
}

struct SortKey {
    int column; // a declared column
    Qt::SortOrder order;
    bool operator==(const SortKey &) const = default;
};

// The declared columns of a query model, in declared order, with the rows
// in the grid's own order. Sorting orders a permutation of the source rows
// by keys taken once per column: no new query, and no per-comparison trip
// through the source model. Numbers sort before texts, texts by code point;
// empty cells come last in either direction; equal keys keep the query's order.
//
// A reset of the source keeps the sort keys and sorts the new rows by them.
// Rows the source appends (a result arriving in pieces) are merged into the
// order. A column the source does not have shows empty.
//
// A query result too long to hold (Query::isWindowed()) is shown in the
// order the engine gives it: sorting runs the query again in the keys'
// order, and the footer shows the engine's count and sums.
class GridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit GridModel(QAbstractItemModel *source, QObject *parent = nullptr);

    QAbstractItemModel *sourceModel() const { return m_source; }
    void setColumns(const QList<GridColumn> &columns);
    const QList<GridColumn> &columns() const { return m_columns; }
    QString title(int column) const;

    const QList<SortKey> &sortKeys() const { return m_sortKeys; }
    // Sorts by `keys` (all rows fetched first); none gives back the query's order.
    void setSortKeys(const QList<SortKey> &keys);
    // A click on a column title: sort by that column alone, ascending, or
    // reversed when it was a key already. With `addKey` (Ctrl) the column
    // becomes one more key, or a key already there is reversed in place.
    void clickTitle(int column, bool addKey);

    int sourceRow(int row) const
    {
        if (row < 0 || row >= shownRows())
            return -1;
        return m_windowed ? row : m_rows[size_t(row)];
    }
    int rowOfSource(int sourceRow) const; // -1 when not shown

    QVariant value(int row, int column) const; // as stored; invalid for a missing column
    QString text(int row, int column) const;   // as shown
    bool isNumber(int row, int column) const;
    double number(int row, int column) const;
    QString footerText(int column) const;

    // A source that hands its result over in pieces gives the rest now.
    void fetchAll();

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

signals:
    // The figures of the footer row may have changed.
    void footerChanged();

private:
    // A cell's sort key. Texts compare as UTF-8 bytes, which is code point
    // order; most comparisons end at the first eight bytes.
    struct Key {
        quint64 prefix = 0; // the first eight bytes, big-endian
        double number = 0;
        const char *text = nullptr; // the query's own bytes, or m_ownedText's
        qsizetype size = 0;
        quint8 kind = 2; // 0 number, 1 text, 2 empty
    };

    void beginSourceReset();
    void endSourceReset();
    void sourceRowsInserted(const QModelIndex &parent, int first, int last);
    void sourceDataChanged();
    void rebuild();
    void resolveColumns();
    void pullAll();
    bool fetchRest(); // true when rows arrived
    QVariant sourceValue(int sourceRow, int column) const;
    Key keyOf(int sourceRow, int column) const;
    double sumValue(int sourceRow, int column, bool *isNumber) const;
    const std::vector<Key> &keys(int column) const;
    // Sorts the rows; the first `sortedRows` are in order already.
    void sortRows(int sortedRows = 0);
    // The same, telling the views and keeping their current row on its record.
    void resort(int sortedRows = 0);
    void addSums(int fromSourceRow);
    QList<QPair<QString, bool>> windowOrder() const;

    QPointer<QAbstractItemModel> m_source;
    // Set when the source is a query's own model: keys and sums read its
    // cells typed, without a QVariant or a QString per cell.
    QPointer<core::Query> m_query;
    QList<GridColumn> m_columns;
    std::vector<int> m_sourceColumn; // per declared column; -1 when missing
    std::vector<int> m_rows;         // shown row -> source row
    QList<SortKey> m_sortKeys;
    mutable std::vector<std::vector<Key>> m_keys; // per declared column, filled on demand
    mutable std::vector<std::vector<QByteArray>> m_ownedText; // key texts the source does not keep
    std::vector<double> m_sums;                   // sum and carry per declared column
    bool m_inReset = false;
    bool m_fetching = false;
    // The rows shown are the query's window, in its order: m_rows stays
    // empty, shown row n is source row n.
    bool m_windowed = false;
    int m_windowRows = 0;
    // The footer of a list being sorted again by the engine, until its rows come.
    std::vector<QString> m_carriedFooter;
    int shownRows() const { return m_windowed ? m_windowRows : int(m_rows.size()); }
};

} // namespace ui
