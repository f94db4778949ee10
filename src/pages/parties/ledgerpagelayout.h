#pragma once

#include "pages/shared/listpagekit.h"

#include <QList>
#include <QString>
#include <QVariantMap>


class QButtonGroup;
class QComboBox;
class QDateEdit;
class QFrame;
class QLabel;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QWidget;
class LazyHost;

// The widget tree the customer and supplier ledger pages share. The two pages differ only in
// their captions and colours (Text); everything else about the layout lives here
// once, so the twins cannot drift apart.
namespace LedgerPageLayout {

// What differs between the customer and the supplier page.
struct Text
{
    QString title;          // page title
    QString partyLabel;     // label before the party selector
    QString actionCaption;  // top-bar collect / pay button
    QString actionColor;    // its background
    QString actionHover;    // its hover background
    QString nameAtStart;    // the name line before a party is chosen
    QString summaryColor;   // summary box and ledger table header
    QString totalCaption;   // second summary card
    QString quickCaption;   // the ledger tab's quick collect / pay button
    QString documentsTab;   // caption of tab 1
    QString documentNo;     // documents table: second column
    QString partyColumn;    // documents table: third column
};

// Every widget the page's slots touch; all set by build().
struct Widgets
{
    QComboBox* comboParty = nullptr;
    QPushButton* btnRefresh = nullptr;
    QPushButton* btnPrint = nullptr;
    QPushButton* btnAction = nullptr;   // collect (customer) or pay (supplier)
    QFrame* headerCard = nullptr;
    QLabel* lblName = nullptr;
    QLabel* lblId = nullptr;
    QLabel* lblAddress = nullptr;
    QLabel* lblFourth = nullptr;        // business name (customer) or contact person (supplier)
    QLabel* lblMobile = nullptr;
    QLabel* lblRef = nullptr;
    QLabel* lblDueBadge = nullptr;
    QDateEdit* dateFrom = nullptr;
    QDateEdit* dateTo = nullptr;
    QButtonGroup* formatGroup = nullptr;
    QButtonGroup* presetGroup = nullptr;
    QTabWidget* tabs = nullptr;
    QWidget* ledgerPage = nullptr;
    QLabel* lblOpening = nullptr;
    QLabel* lblTotalDocuments = nullptr; // total invoiced (customer) or purchased (supplier)
    QLabel* lblTotalPaid = nullptr;
    QLabel* lblAdvance = nullptr;
    QLabel* lblBalanceDue = nullptr;
    QTableWidget* ledgerTable = nullptr;
    ListPageKit::PageBar ledgerPageBar; // under the ledger table: a long range is read a page at a time
    QLabel* lblAgeCurrent = nullptr;
    QLabel* lblAge1_30 = nullptr;
    QLabel* lblAge30_60 = nullptr;
    QLabel* lblAge60_90 = nullptr;
    QLabel* lblAge90p = nullptr;
    QLabel* lblAgeTotal = nullptr;
    // The documents, payments and activities tabs' places; each tab's widgets (the three
    // tables, their page bars and the manage button) are made when it is first chosen, and
    // are nullptr until then. The page wires them on contentBuilt.
    LazyHost* documentsHost = nullptr;
    LazyHost* paymentsHost = nullptr;
    LazyHost* activitiesHost = nullptr;
    QTableWidget* documentsTable = nullptr;
    QTableWidget* paymentsTable = nullptr;
    QTableWidget* activitiesTable = nullptr;
    ListPageKit::PageBar documentsPageBar;  // the documents and activities, a page at a time
    ListPageKit::PageBar activitiesPageBar;
    ListPageKit::PageBar paymentsPageBar;
    QPushButton* quickButton = nullptr;  // made here, connected by the page as it is built
    QPushButton* manageButton = nullptr; // "Edit / Delete payments", on the payments tab
};

// Builds the tree on `page` and fills `w` (`w` must outlive the page: the later tabs fill it
// as they are made). No signal is connected here: the page connects its own slots once the
// tree is complete, and a later tab's when it is made, so building runs no slot.
void build(QWidget* page, const Text& text, Widgets& w);

// The badge text and look for a party's current due.
void showDue(QLabel* badge, double due);
// The customer has no due and is owed money on her invoices (records made apart paid them
// beyond their totals): the badge says how much.
void showOwed(QLabel* badge, double owed);
// Sets every summary and aging figure to the zero amount.
void clearFigures(const Widgets& w);

// How many parties the selector lists at once; typing in it searches for the others.
constexpr int kSelectorPage = 50;

// The empty state: the start name line, blank header lines and badge, zero figures, no rows.
void showNoParty(const Widgets& w, const QString& nameAtStart);
// The header card's lines, in card order: name, id, address, fourth line, mobile, reference.
void showHeader(const Widgets& w, const QStringList& lines, double due);
// Sets the range of a date preset (0 this month, 1 this year, 2 last 30 days, else all
// time) without a change signal per field.
void applyPreset(const Widgets& w, int preset);

// "—" for an empty text.
QString orDash(const QString& text);
// The party's payments with their edit and delete, run modally; returns when it closes.
void runPaymentsDialog(QWidget* page, const QString& kind, const QString& partyId, const QString& partyName);

} // namespace LedgerPageLayout
