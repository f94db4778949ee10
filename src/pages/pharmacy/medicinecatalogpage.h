#pragma once

#include <QList>
#include <QSet>
#include <QVariantMap>
#include <QString>
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace Pharmacy {

// Browses the cloud medicine catalogue 50 entries a page, marks what the shop already has,
// and imports the entries ticked on any number of pages in one go.
class MedicineCatalogPage : public QWidget
{
    Q_OBJECT

public:
    // Products: the products page's tab. Workspace: the pharmacy workspace's import dialog,
    // which also filters by medicine type, shows the unit suggestions of each entry (worked
    // out for the page's entries that have none yet) and reports in the workspace's words.
    enum Mode { Products, Workspace };

    explicit MedicineCatalogPage(QWidget* parent = nullptr, Mode mode = Products);
    ~MedicineCatalogPage() override;

public slots:
    void reload();
    void onSearch();
    void onPrev();
    void onNext();
    void onImport();

signals:
    void imported();

private:
    void loadPage();
    void collectTicks();
    // Stores the dosage-form unit suggestions of the page's entries that have none yet, in
    // one pass; a failure leaves the columns empty, never the page.
    void suggestUnits(const QList<QVariantMap>& rows);
    void fillUnitColumns(int row, const QString& cid);

    QLineEdit* m_query = nullptr;
    Mode m_mode = Products;
    QComboBox* m_type = nullptr;
    QComboBox* m_useFor = nullptr;
    QTableWidget* m_table = nullptr;
    QLabel* m_info = nullptr;
    QPushButton* m_prev = nullptr;
    QPushButton* m_next = nullptr;
    int m_offset = 0;
    int m_total = 0;
    QSet<QString> m_ticked;
};

} // namespace Pharmacy
