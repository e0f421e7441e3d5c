#pragma once

#include <QAbstractTableModel>
#include <QPersistentModelIndex>
#include <QPointer>

namespace ui {

// The rows a table view is told of: at most capacity() at a time out of a
// model of any length, starting at base(). A view keeps a table of every row
// it is told of and builds it at once, which stalls the window for a list of
// millions; told of a window of them, it stays light, and the grid's own
// scroll bar covers every row and moves the window.
class RowWindow : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit RowWindow(QAbstractItemModel *source, QObject *parent = nullptr);

    static int capacity();
    static void setCapacity(int rows); // tests use a small window

    int base() const { return m_base; }
    int total() const { return m_source ? m_source->rowCount() : 0; }
    bool isCapped() const { return total() > capacity(); }
    int toSource(int row) const { return row < 0 ? -1 : row + m_base; }
    int fromSource(int row) const
    {
        const int r = row - m_base;
        return row >= 0 && r >= 0 && r < rowCount() ? r : -1;
    }
    // Moves the window (clamped to the rows there are); the current row and
    // the selection stay on their records while those stay inside it.
    void setBase(int base);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

signals:
    // The source's number of rows changed.
    void totalChanged();

private:
    void beginReset();
    void endReset();
    void sourceRowsAboutToBeInserted(const QModelIndex &parent, int first, int last);
    void sourceRowsInserted(const QModelIndex &parent, int first, int last);
    void sourceDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles);
    void sourceLayoutAboutToBeChanged();
    void sourceLayoutChanged();

    QPointer<QAbstractItemModel> m_source;
    int m_base = 0;
    bool m_inReset = false;
    int m_insertFirst = -1, m_insertLast = -1; // rows of ours a source insert adds
    QModelIndexList m_layoutFrom;
    QList<QPersistentModelIndex> m_layoutSource;
};

} // namespace ui
