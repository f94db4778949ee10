#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

class QTabWidget;

// The RMA page: faulty units customers brought back, followed on the customer's and the
// supplier's track. Three tabs (the case list, the dashboard and the entry form), the
// details dialog of one case and the deletion of a case. The cases themselves, their
// numbers, timeline and sync record are kept by the data layer (RmaCases).
class RmaWidget : public QWidget
{
    Q_OBJECT

public:
    explicit RmaWidget(QWidget* parent = nullptr);
    ~RmaWidget() override;

    // The values each drop-down and status filter offers, in order.
    static QStringList customerStatusList();
    static QStringList supplierStatusList();
    static QStringList supplierDecisionList();
    static QStringList reasonCategoryList();
    // A pill for a table cell, coloured by the track's status groups; grey "—" when empty.
    static QWidget* customerStatusBadge(const QString& status);
    static QWidget* supplierStatusBadge(const QString& status);
    static QWidget* badge(const QString& text, const QString& bg, const QString& fg);

    QString nextRmaNo() const;
    QString nextSupplierRmaNo() const;
    void appendHistory(int rmaId, const QString& status, const QString& description);
    // Asks first; refused in All Branches mode, for a case of another branch and for one
    // whose save already exchanged the unit in stock.
    void deleteRma(int id);
    void showRmaDetails(int id);

public slots:
    void refresh();

private slots:
    void onMainTabChanged(int index);

private:
    void setupUI();
    void applyStyles();
    QWidget* setupListTab();
    QWidget* setupDashboardTab();
    QWidget* setupEntryTab();
    void refreshList();
    void refreshDashboard();

    QTabWidget* mainTabs = nullptr;
};
