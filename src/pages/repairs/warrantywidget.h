#pragma once

#include "data/reports/backgroundread.h"
#include "data/repairs/warrantylist.h"
#include "pages/shared/listpagekit.h"

#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QTimer;

// The warranty tracking page: every sold line with a warranty in the current branch view,
// its status worked out from today's date, the active, expiring and expired figures, a
// search (after a pause in the typing), a status filter, paging, a CSV export of the
// filtered list and a details dialog per line. It only reads.
class WarrantyWidget : public QWidget
{
    Q_OBJECT

public:
    explicit WarrantyWidget(QWidget* parent = nullptr);
    ~WarrantyWidget() override;

    // The grey, green, orange or red pill of a status text.
    static QWidget* statusBadge(const QString& status);
    // Its colours: background, then text.
    static std::pair<QString, QString> statusColours(const QString& status);
    // How many of the branch view's first warranties a new search looks through for its
    // first page while its whole list is read apart.
    static constexpr int kFirstPageReach = 2000;

public slots:
    void refresh();

private slots:
    void onSearchChanged(const QString& text);
    void onExport();
    void showDetail(int saleLineId);

private:
    void setupUI();
    void applyStyles();
    void updatePaginationBar(int totalRows);
    // Shows the current page; a search reads its matches once and pages through them.
    void loadPage();
    // A new search text: its whole list is read off the interface thread (or here, without
    // a file to read it from); meanwhile the page shows the first rows found near the
    // list's start.
    void readMatches(const QString& search);
    void showFirstRows(const QString& search);
    void fillRows(const QList<QVariantMap>& rows, int offset);
    WarrantyList::Filter currentFilter() const;

    QTableWidget* table = nullptr;
    QLineEdit* searchEdit = nullptr;
    QComboBox* filterStatus = nullptr;
    QLabel* countLabel = nullptr;
    QLabel* statActive = nullptr;
    QLabel* statSoon = nullptr;
    QLabel* statExpired = nullptr;
    QPushButton* btnExport = nullptr;
    // Page, rows per page, the filtered total and the bar under the table.
    ListPageKit::Pager m_pager;
    QTimer* m_searchPause = nullptr;
    // The matches of the last search, kept while only the page or the filter changes.
    QString m_searchedText;
    QList<WarrantyList::Match> m_matches;
    bool m_matchesValid = false;
    // The search whose matches are being read, and whether loadPage is on the stack (a read
    // that ends at once shows its page there).
    QString m_readingText;
    bool m_loading = false;
    // Last: its reads are stopped before the members they fill go.
    BackgroundRead m_matchRead{this};
};
