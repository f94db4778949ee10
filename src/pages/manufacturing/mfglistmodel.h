#pragma once

#include "data/manufacturing/mfglists.h"

#include <QAbstractTableModel>
#include <QList>
#include <QStringList>
#include <QVariantList>

// The rows of one manufacturing list, read a page at a time as the view scrolls to the end
// (canFetchMore / fetchMore). Each page is a statement of its own that runs to its end, so
// the list never keeps a statement open on the shared connection (an open one would hold
// that connection's view of the file, keep the write-ahead log from being folded back and
// stop a snapshot of the file). Values keep the types the statement gave them, so the
// delegate tells real numbers from whole ones.
class MfgListModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    static constexpr int kPageRows = 256;

    explicit MfgListModel(QObject* parent = nullptr);
    ~MfgListModel() override;

    // Shows the statement's first page under these headers (one per column). False, with an
    // empty list, when the statement fails.
    bool setStatement(const MfgLists::Statement& statement, const QStringList& headers);
    void clear();

    // The value of a cell; an invalid value outside the rows read so far.
    QVariant value(int row, int column) const;
    QString lastError() const { return m_error; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // A caption as shown (the window's language); the next reset brings the list's own.
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                       int role = Qt::EditRole) override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

private:
    // Appends the page at `offset`; false when its statement fails.
    bool readPage(int offset, QList<QVariantList>* rows);

    MfgLists::Statement m_statement;
    QStringList m_headers;
    QList<QVariantList> m_rows;
    bool m_more = false;
    QString m_error;
};
