#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <memory>

class BackgroundRead;

// The pharmacy as the phone-sized companion screens reach it (published to them as
// `pharmacy`). Every method answers at once with plain values: operations as maps holding
// `ok` and, when it is false, `error`; listings as lists of maps keyed by column name, empty
// when refused or failed. Only a Pharmacy or Hybrid business answers, and only to a user
// with the right the desktop asks for the same work; money writes need a branch the user
// may write in. The rules of stock, medicines and postings are the pharmacy service's. The
// desktop windows never use it.
class PharmacyBridge : public QObject
{
    Q_OBJECT

public:
    explicit PharmacyBridge(QObject* parent = nullptr);
    ~PharmacyBridge() override;

    // The shop's business mode as a number (General 0, Pharmacy 1, Hybrid 2, ...); the
    // screens decide their menu by it.
    Q_INVOKABLE int businessMode() const;
    Q_INVOKABLE QVariantMap dashboard() const;
    // The same figures read off the interface thread, so the screens answer while a large
    // pharmacy's stock is summed: false, with the refusal in dashboardRead, when refused;
    // otherwise dashboardRead follows with what dashboard() returns. A request made while
    // one is under way takes its place.
    Q_INVOKABLE bool requestDashboard();
    Q_INVOKABLE QVariantList searchMedicines(const QString& text) const;
    Q_INVOKABLE QVariantList batches(int itemId) const;
    // One page of the branch's batch lines that pass the filters, with `total` (their
    // number) and cards over the whole branch.
    Q_INVOKABLE QVariantMap batchInventory(const QString& search = QString(), const QString& stateFilter = QString(),
                                           int warehouseId = 0, int offset = 0, int limit = 100) const;
    // One page of the branch's expiry and stock alerts that pass the filters, with `total`
    // and cards over every alert of the branch.
    Q_INVOKABLE QVariantMap medicineAlerts(const QString& search = QString(), const QString& typeFilter = QString(),
                                           int offset = 0, int limit = 100) const;
    Q_INVOKABLE QVariantList unbatchedStock() const;
    Q_INVOKABLE QVariantMap convertUnbatched(int itemId, const QString& batchNo, const QString& expiryDate,
                                             const QString& mfgDate = QString());

    // A refused sale that needs a pharmacist's confirmation carries `confirm`: the rule
    // codes to ask about; the same cart sent again with them posts.
    Q_INVOKABLE QVariantMap sale(const QVariantList& lines, double discount, double paid, const QString& method,
                                 const QString& customerId, const QStringList& confirmations, int accountId);
    // `accountId` is the money account the paid amount leaves.
    Q_INVOKABLE QVariantMap purchase(const QString& supplierId, const QString& invoiceNo, double paid,
                                     const QVariantList& lines, int accountId = 0);
    Q_INVOKABLE QVariantMap saleReturnLines(const QString& invoiceNo) const;
    // The refund is the sold price of each returned quantity, paid out of `accountId`.
    Q_INVOKABLE QVariantMap saleReturn(const QString& invoiceNo, const QVariantList& lines, const QString& reason,
                                       int accountId = 0);

    Q_INVOKABLE QVariantList reportList() const;
    Q_INVOKABLE QVariantMap report(int reportId, const QString& from, const QString& to, const QString& search,
                                   int page, int pageSize) const;
    Q_INVOKABLE QString invoiceHtml(const QString& saleId, const QString& paper) const;
    Q_INVOKABLE QVariantMap syncNow();

    Q_INVOKABLE QVariantMap catalogSearch(const QString& text, const QString& category, const QString& useFor,
                                          int offset, int limit) const;
    Q_INVOKABLE QVariantMap catalogImport(const QStringList& cids);
    Q_INVOKABLE QVariantList medicineMasters(const QString& table) const;
    // The medicine's detail record, without `ok`; empty when the item is no medicine.
    Q_INVOKABLE QVariantMap medicineDetail(int itemId) const;
    // Writes the keys `data` holds; the others keep their stored values.
    Q_INVOKABLE QVariantMap saveMedicineDetail(int itemId, const QVariantMap& data);
    Q_INVOKABLE QVariantMap pharmacyConfig() const;
    Q_INVOKABLE QVariantMap savePharmacyConfig(const QVariantMap& data);

signals:
    // After every write that succeeded; the screens reload on it.
    void changed();
    void dashboardRead(const QVariantMap& result);

private:
    std::unique_ptr<BackgroundRead> m_dashboardRead;
};
