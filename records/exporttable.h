#pragma once

#include <QList>
#include <QString>
#include <QVector>

namespace core { class Query; }

namespace records {

// What an export writes: titles over rows of cells, in the order shown.
// A grid, a query or a test fixture supplies it; the writers only read it.
class ExportTable {
public:
    virtual ~ExportTable() = default;

    virtual int columnCount() const = 0;
    virtual QString title(int column) const = 0;
    virtual int rowCount() const = 0;
    // The cell as shown; the text kinds write this.
    virtual QString text(int row, int column) const = 0;
    // A workbook stores such a cell as number(row, column) instead of its text.
    virtual bool isNumber(int row, int column) const = 0;
    virtual double number(int row, int column) const = 0;
};

// The rows of an open query under chosen columns. Integer and real values
// are numbers; everything else is text as Query::toText gives it.
class QueryTable : public ExportTable {
public:
    struct Column {
        QString column; // the query's column name
        QString title;  // shown above it; the column name when empty
    };

    // Waits for any rows still being fetched, so that every row is written.
    // Throws core::DbError when a column is not in the query or the fetch fails.
    QueryTable(core::Query &query, const QList<Column> &columns);

    int columnCount() const override { return int(m_fields.size()); }
    QString title(int column) const override { return m_titles[column]; }
    int rowCount() const override;
    QString text(int row, int column) const override;
    bool isNumber(int row, int column) const override;
    double number(int row, int column) const override;

private:
    const core::Query &m_query;
    QVector<int> m_fields;
    QStringList m_titles;
};

} // namespace records
