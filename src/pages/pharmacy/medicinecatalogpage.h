#pragma once

#include <QSet>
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
    explicit MedicineCatalogPage(QWidget* parent = nullptr);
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

    QLineEdit* m_query = nullptr;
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
