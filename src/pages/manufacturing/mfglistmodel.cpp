/*
 * Feeds a table view from a query read in blocks of kPageRows, with the rows read so far held in
 * m_rows. setStatement starts over at offset 0; after that the view asks canFetchMore and calls
 * fetchMore, whose offset is the number of rows already held. Both read through readPage, which
 * sets m_more to tell whether another block may follow.
 */
#include "pages/manufacturing/mfglistmodel.h"

#include "data/databasemanager.h"
#include "ui/languagemanager.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

MfgListModel::MfgListModel(QObject* parent)
    : QAbstractTableModel(parent)
{
}

MfgListModel::~MfgListModel() = default;

bool MfgListModel::readPage(int offset, QList<QVariantList>* rows)
{
    // The paging clause goes on a copy, so m_statement stays ready for the next page. Its two
    // values are bound last because placeholders are filled by position. The statement needs a
    // steady row order for successive pages to join without gaps or repeats.
    MfgLists::Statement page = m_statement;
    page.sql += QStringLiteral(" LIMIT ? OFFSET ?");
    page.binds << kPageRows << offset;
    QSqlQuery q(DatabaseManager::instance().database());
    q.setForwardOnly(true);
    if (!MfgLists::run(q, page)) {
        m_error = q.lastError().text();
        return false;
    }
    const int columns = q.record().count();
    int read = 0;
    while (q.next()) {
        QVariantList row;
        row.reserve(columns);
        for (int c = 0; c < columns; ++c)
            row << q.value(c);
        rows->append(row);
        ++read;
    }
    // A full page hints at more: 256 rows set m_more, 255 clear it. A list of exactly 256 costs
    // one further read, which finds nothing and clears it.
    m_more = read == kPageRows;
    return true;
}

bool MfgListModel::setStatement(const MfgLists::Statement& statement, const QStringList& headers)
{
    beginResetModel();
    m_statement = statement;
    // A section switch sets new captions long after the window's last language pass.
    m_headers.clear();
    for (const QString& header : headers)
        m_headers.append(LanguageManager::currentText(header));
    m_rows.clear();
    m_more = false;
    m_error.clear();
    const bool ok = readPage(0, &m_rows);
    if (!ok)
        m_rows.clear();
    endResetModel();
    return ok;
}

void MfgListModel::clear()
{
    beginResetModel();
    m_statement = {};
    m_headers.clear();
    m_rows.clear();
    m_more = false;
    endResetModel();
}

QVariant MfgListModel::value(int row, int column) const
{
    // QList::value gives a default value for an index out of range, so neither step needs a bounds
    // check.
    return m_rows.value(row).value(column);
}

int MfgListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int MfgListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_headers.size());
}

QVariant MfgListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    return value(index.row(), index.column());
}

QVariant MfgListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return m_headers.value(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

bool MfgListModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role)
{
    if (orientation != Qt::Horizontal || (role != Qt::EditRole && role != Qt::DisplayRole) || section < 0
        || section >= m_headers.size())
        return false;
    m_headers[section] = value.toString();
    emit headerDataChanged(orientation, section, section);
    return true;
}

bool MfgListModel::canFetchMore(const QModelIndex& parent) const
{
    return !parent.isValid() && m_more;
}

void MfgListModel::fetchMore(const QModelIndex& parent)
{
    if (parent.isValid() || !m_more)
        return;
    QList<QVariantList> page;
    if (!readPage(int(m_rows.size()), &page)) {
        // Keeps the view from asking for the failing page over and over; the rows already shown
        // stay.
        m_more = false;
        return;
    }
    if (page.isEmpty())
        return;
    // The last index is inclusive: 256 rows held and 40 read announce 256 to 295.
    beginInsertRows(QModelIndex(), int(m_rows.size()), int(m_rows.size() + page.size()) - 1);
    m_rows += page;
    endInsertRows();
}
