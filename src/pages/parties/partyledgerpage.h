#pragma once

#include "pages/parties/ledgerpagelayout.h"
#include "pages/parties/ledgerrows.h"
#include "data/parties/partyledger.h"

#include <QString>
#include <QVariantMap>
#include <QWidget>

#include <functional>

class PartyPicker;

class QTimer;

// One party's account page, shared by the customer and the supplier ledger: details and
// current due, the running ledger over a date range with its summary and aging, the party's
// documents, payments and activities, paying or collecting the due and the printed
// statement. The per-side parts (which data, which words) come from the subclass.
class PartyLedgerPage : public QWidget
{
    Q_OBJECT

public:
    // The words and keys that differ between the two sides.
    struct Side
    {
        LedgerPageLayout::Text text;
        bool supplier = false;
        QString kind;             // partner due records: "customer" / "supplier"
        QString idKey;            // the party's id column
        QString selectorPrompt;   // the selector's first entry
        QString module;           // print and edit rights
        QString payModule;        // the right to collect or pay
        QString nothingChosen;    // told when collecting / paying with no party chosen
        QString dialogTitle;      // "<title><party>" of the party-wide due dialog
        QString documentTitle;    // "%1 … %2" (document, party) of one document's due dialog
        QString failedTitle;
        QString doneTitle;
        QString doneText;         // %1 amount, %2 discount part
        QString documentDoneText; // %1 document, %2 amount
        QString docIdKey;         // document rows: id and date
        QString docDateKey;
        QString paymentPrefix;    // payment tab: "<prefix><document>"
        QString paymentSource;    // payment tab: "<document> (<source>)"
        QString fifoLabel;        // payment tab: party-wide due payments
    };

    ~PartyLedgerPage() override;

public slots:
    // Re-reads the selection and what depends on it. Only reads: nothing is written.
    void refresh();

protected:
    PartyLedgerPage(const Side& side, QWidget* parent);

    // Selects the party (when listed) and shows its account.
    void openParty(const QString& id);

    // Fills the selector with the first page of parties, keeping the chosen one (the
    // subclass's constructor calls it first, as the look-ups are its own); typing in it
    // offers the parties that hold the text.
    void rebuildCombo();

    // One page of parties matching `search`, one party (deleted ones too: a ledger opened on
    // one still shows it), its live due, its header lines (name, id, address, fourth field,
    // mobile, reference).
    virtual QList<QVariantMap> partyPage(const QString& search) const = 0;
    virtual QVariantMap partyRecord(const QString& id) const = 0;
    virtual double partyDue(const QString& id) const = 0;
    virtual QStringList headerLines(const QVariantMap& party) const = 0;

    virtual void loadLedgerTab() = 0;
    virtual void loadDocumentsTab() = 0;
    virtual void loadActivitiesTab() = 0;

    // Payments recorded against the party's documents, and one page of its documents dated
    // from..to with something paid on them, in the documents tab's order (for what they say
    // was paid when no payment was recorded).
    virtual QList<QVariantMap> documentPayments(const QString& id) const = 0;
    virtual PartyDocuments::Page paidDocumentsPage(const QString& id, const QDate& from, const QDate& to,
                                                   const PartyDocuments::Window& window) const = 0;

    // Writes the confirmed entry against the whole due, or against one document.
    virtual bool settlePartyDue(const LedgerRows::DueEntry& entry, QString* err) = 0;
    virtual bool settleDocumentDue(const QString& documentId, const LedgerRows::DueEntry& entry, QString* err) = 0;

    // The printed statement's body.
    virtual QString statementHtml(const QString& name) const = 0;

    // The ledger table set up for the chosen format: its columns and one page of the range,
    // read by `read(pageSize, page)`, in the table, with, on the first page of the full
    // format, the opening row with the balance brought forward from before the range. The
    // page's rows are range rows pageFirst..pageEnd-1, the first of them in table row
    // `firstRow`; `page` also holds the summary over the whole range.
    struct LedgerRange
    {
        PartyLedger::Page page;
        int firstRow = 0;
        int pageFirst = 0;
        int pageEnd = 0;
        int actionColumn = 0;
        bool compact = false;
    };
    LedgerRange prepareLedgerTable(const std::function<PartyLedger::Page(int, int)>& read);

    // Asks for and records a payment against one document's due.
    void payDocumentDue(const QString& documentId, double dueAmount);

    // The rows first..end-1 of `rows` that the pager's page shows (its bar updated).
    struct PageRows
    {
        int first = 0;
        int end = 0;
    };
    static PageRows pageOf(ListPageKit::Pager& pager, int rows);
    // The window a list read takes for the pager's page, once it knows the list's count.
    static PartyDocuments::Window pagerWindow(ListPageKit::Pager& pager);
    ListPageKit::Pager documentsPager;
    ListPageKit::Pager activitiesPager;
    ListPageKit::Pager paymentsPager;

    // What the party's due payments dated from..to paid against its opening balance.
    double openingPaidIn(const QDate& from, const QDate& to) const;

    void clearSummary();
    QString money(double v) const;
    QString formatDate(const QString& dt) const;

    LedgerPageLayout::Widgets ui;
    int currentFormat = 1;
    PartyPicker* picker = nullptr;
    QString currentId;
    QString currentName;

private:
    void setupUI();
    void loadHeader(const QString& id);
    void loadPaymentsTab();
    void managePayments();
    void payPartyDue();
    void printStatement();
    void onFormatChanged(int id);
    void onDateFilterChanged();
    void onTabChanged(int index);
    void onPresetDateRange(int preset);

    Side side;
    // The ledger's page; a new party or range opens on its latest rows.
    ListPageKit::Pager ledgerPager;
    bool ledgerToLatest = true;
    int ledgerColumnsFormat = 0; // the format the table's columns were set up for
    // Typing in a date field reloads once the user pauses, not at every keystroke.
    QTimer* dateSettle = nullptr;
};
