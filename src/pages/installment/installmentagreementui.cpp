/*
 * Builds the installment agreement form and the menu that leads to it and to the preview, print
 * and PDF functions. showForm finds the contract, checks the right and the branch, and only then
 * runs the dialog. The dialog fills its edits from the stored agreement, or from a prefill when
 * there is none, and keeps them in maps keyed by field name. Saving reads those same maps back and
 * hands them to InstallmentAgreementDb, so a field's key ties together loading, widget and
 * storage. Figures taken from the contract are shown as labels and are not collected on save.
 */
#include "pages/installment/installmentagreementui.h"

#include "data/databasemanager.h"
#include "data/installment/installmentagreements.h"
#include "pages/installment/installmentagreementprint.h"
#include "ui/dialogs.h"
#include "ui/languagemanager.h"
#include "ui/permissionguard.h"

#include <QDate>
#include <QDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace InstallmentAgreementUi {

namespace {

// The selectors match object names set further down by tag, makeCard, tile and the dialog's
// constructor. A name changed in one place only loses its styling without any error.
const char* const kStyle =
    "QDialog { background:#f3f5f9; }"
    "QScrollArea { border:none; background:transparent; }"
    "QWidget#body { background:transparent; }"
    "QFrame#header { background:#1d4ed8; border-radius:12px; }"
    "QLabel#hTitle { color:#ffffff; font-size:18px; font-weight:700; }"
    "QLabel#hSub { color:#dbe6ff; font-size:12px; }"
    "QFrame#card { background:#ffffff; border:1px solid #e3e7ee; border-radius:12px; }"
    "QLabel#cardTitle { color:#0f172a; font-size:14px; font-weight:700; }"
    "QLabel#fieldLabel { color:#475569; font-size:12px; font-weight:600; }"
    "QLabel#hint { color:#64748b; font-size:11px; }"
    "QLabel#productText { color:#0f172a; font-size:13px; }"
    "QLabel#note { color:#92400e; background:#fffbeb; border:1px solid #fde68a; border-radius:8px; padding:8px 10px; }"
    "QLineEdit { background:#ffffff; border:1px solid #cfd6e2; border-radius:8px; padding:0 10px; min-height:36px; "
    "font-size:13px; color:#0f172a; selection-background-color:#2563eb; }"
    "QLineEdit:hover { border:1px solid #94a3b8; }"
    "QLineEdit:focus { border:1.5px solid #2563eb; }"
    "QFrame#tile { background:#f8fafc; border:1px solid #e3e7ee; border-radius:10px; }"
    "QLabel#tileCap { color:#64748b; font-size:11px; font-weight:600; }"
    "QLabel#tileVal { color:#0f172a; font-size:14px; font-weight:700; }"
    "QFrame#footer { background:#ffffff; border:1px solid #e3e7ee; border-radius:12px; }"
    "QPushButton { min-height:36px; padding:0 18px; border-radius:8px; font-size:13px; font-weight:600; }"
    "QPushButton#cancel { background:#ffffff; color:#334155; border:1px solid #cfd6e2; }"
    "QPushButton#cancel:hover { background:#f1f5f9; }"
    "QPushButton#draft { background:#e0e7ff; color:#1e3a8a; border:1px solid #c7d2fe; }"
    "QPushButton#draft:hover { background:#c7d2fe; }"
    "QPushButton#primary { background:#16a34a; color:#ffffff; border:1px solid #15803d; }"
    "QPushButton#primary:hover { background:#15803d; }";

QLineEdit* edit(const QString& placeholder, QWidget* parent)
{
    auto* e = new QLineEdit(parent);
    e->setPlaceholderText(placeholder);
    return e;
}

// Texts of the form come from records: always plain text.
QLabel* tag(const QString& text, const QString& objectName, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(objectName);
    // QLabel guesses the format by default, so a customer name containing markup such as <b> would
    // otherwise be rendered as rich text.
    l->setTextFormat(Qt::PlainText);
    return l;
}

// Appends a titled white card to parentLayout and returns the empty grid inside it. The two
// columns stretch equally, so callers place fields in column 0 or 1, or span both for a wide one.
QGridLayout* makeCard(QVBoxLayout* parentLayout, const QString& title, QWidget* parent)
{
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("card"));
    auto* v = new QVBoxLayout(card);
    v->setContentsMargins(18, 14, 18, 18);
    v->setSpacing(12);
    v->addWidget(tag(title, QStringLiteral("cardTitle"), card));
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(10);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    // The grid is created without a parent. Adding it here puts it under the card's layout, which
    // is what makes grid->parentWidget() return the card when add and addG ask for it.
    v->addLayout(grid);
    parentLayout->addWidget(card);
    return grid;
}

QFrame* tile(const QString& caption, const QString& value, QWidget* parent)
{
    auto* t = new QFrame(parent);
    t->setObjectName(QStringLiteral("tile"));
    auto* v = new QVBoxLayout(t);
    v->setContentsMargins(12, 8, 12, 8);
    v->setSpacing(2);
    v->addWidget(tag(caption, QStringLiteral("tileCap"), t));
    v->addWidget(tag(value, QStringLiteral("tileVal"), t));
    return t;
}

// Lays out caption and value pairs from left to right in list order. The row has no margins of its
// own, so it lines up with the card's other content.
QWidget* tileRow(const QList<QPair<QString, QString>>& tiles, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(10);
    for (const auto& t : tiles)
        h->addWidget(tile(t.first, t.second, row));
    return row;
}

// Formats with two decimals and no thousands separator: 1234.5 becomes "1234.50". A missing key or
// a value that is not a number gives "0.00".
QString agreementAmount(const QVariantMap& fin, const char* key)
{
    return QString::number(fin.value(QLatin1String(key)).toDouble(), 'f', 2);
}

// Turns the product snapshot, a JSON array of objects, into one text line per product. Text that
// is not a valid JSON array yields an empty string, which the constructor takes as the sign to
// show the snapshot message instead.
QString productSummary(const QString& productJson)
{
    // One label of several lines, which the window's pass cannot match line by line: each
    // line is written in the language this machine is set to.
    const QString line = LanguageManager::currentText(QStringLiteral("%1  \u00D7%2   Cash %3 | Installment %4 | Down %5"));
    QStringList lines;
    for (const QJsonValue& v : QJsonDocument::fromJson(productJson.toUtf8()).array()) {
        const QJsonObject o = v.toObject();
        // A product "Fan" with qty 2, cash_price 1500, installment_price 1800 and cash_paid 500
        // gives "Fan  ×2   Cash 1500.00 | Installment 1800.00 | Down 500.00" in the untranslated
        // pattern. The values go into a single arg call, which replaces all markers in one pass,
        // so a product name that itself contains "%2" stays as it is.
        lines << QString(line)
                     .arg(o.value(QLatin1String("name")).toString(),
                          QString::number(o.value(QLatin1String("qty")).toDouble()),
                          QString::number(o.value(QLatin1String("cash_price")).toDouble(), 'f', 2),
                          QString::number(o.value(QLatin1String("installment_price")).toDouble(), 'f', 2),
                          QString::number(o.value(QLatin1String("cash_paid")).toDouble(), 'f', 2));
    }
    return lines.join(QLatin1Char('\n'));
}

// The writes of the form need the right and the selected branch of the contract; told
// before the form opens, and checked again by every save.
bool mayWriteAgreementOf(QWidget* parent, const QVariantMap& contract)
{
    if (!requireModuleAction(parent, QStringLiteral("sales"), QStringLiteral("edit")))
        return false;
    DatabaseManager& dm = DatabaseManager::instance();
    int branch = 0;
    QString err;
    // The branch can be compared only once a selected one is known, so a failure here ends the
    // check with the reason from the database layer.
    if (!dm.selectedBranchForWrite(&branch, &err)) {
        Dialogs::warning(parent, QStringLiteral("Agreement"), err, QMessageBox::Ok);
        return false;
    }
    if (contract.value(QStringLiteral("branch_id")).toInt() != branch) {
        Dialogs::warning(parent, QStringLiteral("Agreement"),
                         QStringLiteral("The contract does not belong to the selected branch."), QMessageBox::Ok);
        return false;
    }
    return true;
}

// The modal form for one contract's agreement. The constructor loads the data and builds every
// widget; after that the user's input lives only in the line edits until save collects it. The
// dialog is accepted only at the end of a successful save.
class AgreementDialog : public QDialog
{
public:
    AgreementDialog(QWidget* parent, const QString& contractId);
    ~AgreementDialog() override;

    // With `complete` set, the agreement is also marked Completed after it has been stored. On any
    // failure the dialog stays open with the typed text intact.
    void save(bool complete);

private:
    QWidget* fieldBox(const QString& label, QLineEdit* e);
    void add(QGridLayout* grid, int row, int column, const QString& key, const QString& label, const QVariantMap& source,
             int span);
    void addG(QGridLayout* grid, int row, int column, int type, const QString& key, const QString& label,
              const QVariantMap& source, int span);

    QString m_contractId;
    // The agreement as it was when the form opened, or empty if the contract had none. It is set
    // once in the constructor, and save relies on it for the terms and the former status.
    QVariantMap m_existing;
    // Applicant edits by field name. The same names are the keys read from the source record and
    // the keys passed to InstallmentAgreementDb::save. The widgets belong to their Qt parents, not
    // to the map.
    QMap<QString, QLineEdit*> m_fields;
    // Guarantor edits, first by guarantor type (1 or 2), then by field name. They are kept apart
    // from m_fields because both sets use names such as "mobile" and "nid_number".
    QMap<int, QMap<QString, QLineEdit*>> m_gfields;
    // Always in the form yyyy-MM-dd. It is shown in a hint and saved, but the form offers no edit
    // for it.
    QString m_agreementDate;
};

AgreementDialog::AgreementDialog(QWidget* parent, const QString& contractId)
    : QDialog(parent)
    , m_contractId(contractId)
{
    setObjectName(QStringLiteral("agreementDialog"));
    setWindowTitle(QStringLiteral("Installment Agreement"));
    setStyleSheet(QLatin1String(kStyle));
    resize(900, 720);
    setMinimumSize(720, 520);

    m_existing = InstallmentAgreementDb::agreementForContract(contractId);
    const bool fresh = m_existing.isEmpty();
    // A new agreement starts from values prepared for the contract, an existing one from its own
    // record. Both are read with the same keys, so the code below need not tell them apart when
    // filling the applicant fields.
    const QVariantMap source = fresh ? InstallmentAgreementDb::prefillForContract(contractId) : m_existing;
    const QVariantMap contract = DatabaseManager::instance().getInstallmentContract(contractId);
    const QVariantMap office = InstallmentAgreementDb::officeDefaults(contractId, m_existing);
    // Cutting to ten characters drops a time part: yyyy-MM-ddTHH:mm:ss leaves just yyyy-MM-dd,
    // which the strict format below can parse.
    const QString storedDate = source.value(QStringLiteral("agreement_date")).toString().left(10);
    // An empty date, or one that does not exist in the calendar, falls back to today. A valid
    // stored date is kept, so editing an old agreement does not move it to the current day.
    m_agreementDate = QDate::fromString(storedDate, QStringLiteral("yyyy-MM-dd")).isValid()
        ? storedDate
        : QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 16, 16, 16);
    outer->setSpacing(12);

    auto* header = new QFrame(this);
    header->setObjectName(QStringLiteral("header"));
    auto* hv = new QVBoxLayout(header);
    hv->setContentsMargins(20, 14, 20, 14);
    hv->setSpacing(2);
    hv->addWidget(tag(fresh ? QStringLiteral("New Installment Agreement") : QStringLiteral("Edit Installment Agreement"),
                      QStringLiteral("hTitle"), header));
    hv->addWidget(tag(QStringLiteral("Contract %1   \u2022   %2")
                          .arg(contract.value(QStringLiteral("contract_no")).toString(),
                               contract.value(QStringLiteral("customer_name")).toString()),
                      QStringLiteral("hSub"), header));
    outer->addWidget(header);

    auto* scroll = new QScrollArea(this);
    // Lets the body follow the width of the window. Without it the body would keep its own size
    // and the cards would not stretch when the dialog is resized.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget(scroll);
    body->setObjectName(QStringLiteral("body"));
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 6, 0);
    bodyLayout->setSpacing(12);
    // QScrollArea needs the body's layout to be in place before this call, or the body would not
    // be shown. Cards may still be added to that layout afterwards, as happens below.
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);

    QGridLayout* applicant = makeCard(bodyLayout, QStringLiteral("1. Applicant Information"), body);
    // Each call creates an edit, fills it from source and registers it under its key. A further
    // applicant field needs only another add line here to be included in what save sends.
    add(applicant, 0, 0, QStringLiteral("applicant_name"), QStringLiteral("Applicant name *"), source, 1);
    add(applicant, 0, 1, QStringLiteral("father_spouse_name"), QStringLiteral("Father / Spouse name"), source, 1);
    add(applicant, 1, 0, QStringLiteral("nid_number"), QStringLiteral("NID number (10 / 13 / 17 digits)"), source, 1);
    add(applicant, 1, 1, QStringLiteral("mobile"), QStringLiteral("Mobile"), source, 1);
    add(applicant, 2, 0, QStringLiteral("service_number"), QStringLiteral("Service number (সৈনিক নং)"), source, 1);
    add(applicant, 2, 1, QStringLiteral("rank"), QStringLiteral("Rank (পদবী)"), source, 1);
    add(applicant, 3, 0, QStringLiteral("unit"), QStringLiteral("Unit"), source, 1);
    add(applicant, 3, 1, QStringLiteral("occupation"), QStringLiteral("Occupation (পেশা)"), source, 1);
    add(applicant, 4, 0, QStringLiteral("permanent_village"), QStringLiteral("Village (গ্রাম)"), source, 1);
    add(applicant, 4, 1, QStringLiteral("permanent_post_office"), QStringLiteral("Post office (পোস্ট)"), source, 1);
    add(applicant, 5, 0, QStringLiteral("permanent_upazila"), QStringLiteral("Upazila (উপজেলা)"), source, 1);
    add(applicant, 5, 1, QStringLiteral("permanent_district"), QStringLiteral("District (জেলা)"), source, 1);
    add(applicant, 6, 0, QStringLiteral("workplace_address"), QStringLiteral("Workplace address (কর্মস্থলের ঠিকানা)"),
        source, 2);

    QGridLayout* officeGrid = makeCard(bodyLayout, QStringLiteral("2. Office & Agreement Information"), body);
    // These four values are plain labels and are not registered in m_fields, so save does not send
    // them.
    officeGrid->addWidget(tileRow({{QStringLiteral("Agreement no."), office.value(QStringLiteral("agreement_no")).toString()},
                                   {QStringLiteral("Delivery date"), office.value(QStringLiteral("delivery_date")).toString()},
                                   {QStringLiteral("Account no. (হিসাব নং)"),
                                    office.value(QStringLiteral("account_number")).toString()},
                                   {QStringLiteral("Loan no. (ঋণ নং)"), office.value(QStringLiteral("ledger_number")).toString()}},
                                  body),
                          0, 0, 1, 2);
    officeGrid->addWidget(
        tag(QStringLiteral("Filled automatically from the installment contract. Agreement date: %1").arg(m_agreementDate),
            QStringLiteral("hint"), body),
        1, 0, 1, 2);

    QString productJson, financialJson, snapshotMessage;
    // For a new agreement the figures are worked out from the contract now. For an existing one
    // the stored snapshots are shown, so the form displays the figures recorded with the
    // agreement, not the contract's present ones.
    if (fresh) {
        InstallmentAgreementDb::buildSnapshots(contractId, &productJson, &financialJson, &snapshotMessage);
    } else {
        productJson = m_existing.value(QStringLiteral("product_snapshot_json")).toString();
        financialJson = m_existing.value(QStringLiteral("financial_snapshot_json")).toString();
    }
    // Financial text that cannot be parsed becomes an empty map. The tiles then show "0.00", and
    // "0 × 0.00" for the installments.
    const QVariantMap fin = QJsonDocument::fromJson(financialJson.toUtf8()).object().toVariantMap();
    const QString summary = productSummary(productJson);
    QGridLayout* goods = makeCard(bodyLayout, QStringLiteral("3. Product & Financial Information"), body);
    // When no product line could be made, the label shows the message from buildSnapshots. That
    // message is requested only for a new agreement and is empty for an existing one.
    QLabel* products = tag(summary.isEmpty() ? snapshotMessage : summary, QStringLiteral("productText"), body);
    products->setWordWrap(true);
    goods->addWidget(products, 0, 0, 1, 2);
    goods->addWidget(tileRow({{QStringLiteral("Down payment"), agreementAmount(fin, "down_payment")},
                              {QStringLiteral("Financed"), agreementAmount(fin, "financed_principal")},
                              {QStringLiteral("Installments"),
                               QStringLiteral("%1 \u00D7 %2")
                                   .arg(QString::number(fin.value(QStringLiteral("installment_count")).toInt()),
                                        agreementAmount(fin, "monthly_installment"))},
                              {QStringLiteral("Total installment price"), agreementAmount(fin, "total_installment_price")}},
                             body),
                     1, 0, 1, 2);
    goods->addWidget(tag(fresh ? QStringLiteral("Taken from the contract (read-only).")
                               : QStringLiteral("Snapshot taken when the agreement was created; later price changes do not "
                                                "affect it."),
                         QStringLiteral("hint"), body),
                     2, 0, 1, 2);

    // Indexing by type puts each stored guarantor in the right card whatever order the rows arrive
    // in. If two rows share a type, the later one replaces the earlier.
    QMap<int, QVariantMap> storedGuarantors;
    if (!fresh) {
        for (const QVariantMap& g :
             InstallmentAgreementDb::guarantors(m_existing.value(QStringLiteral("agreement_id")).toString()))
            storedGuarantors.insert(g.value(QStringLiteral("guarantor_type")).toInt(), g);
    }
    // Both cards are built even if nothing is stored: value() then returns an empty map and the
    // edits start blank. The heading continues the numbering of the three cards above, so type 1
    // becomes "4. Guarantor 1" and type 2 becomes "5. Guarantor 2".
    for (int type = 1; type <= 2; ++type) {
        const QVariantMap g = storedGuarantors.value(type);
        QGridLayout* grid =
            makeCard(bodyLayout, QStringLiteral("%1. Guarantor %2 (optional)").arg(type + 3).arg(type), body);
        addG(grid, 0, 0, type, QStringLiteral("name"), QStringLiteral("Name"), g, 1);
        addG(grid, 0, 1, type, QStringLiteral("father_spouse_name"), QStringLiteral("Father / Spouse name"), g, 1);
        addG(grid, 1, 0, type, QStringLiteral("nid_number"), QStringLiteral("NID"), g, 1);
        addG(grid, 1, 1, type, QStringLiteral("mobile"), QStringLiteral("Mobile"), g, 1);
        addG(grid, 2, 0, type, QStringLiteral("service_number"), QStringLiteral("Service number"), g, 1);
        addG(grid, 2, 1, type, QStringLiteral("rank"), QStringLiteral("Rank"), g, 1);
        addG(grid, 3, 0, type, QStringLiteral("unit"), QStringLiteral("Unit"), g, 1);
        addG(grid, 3, 1, type, QStringLiteral("occupation"), QStringLiteral("Occupation"), g, 1);
        addG(grid, 4, 0, type, QStringLiteral("address"), QStringLiteral("Address"), g, 2);
    }
    // Takes up spare height below the last card, so the cards are not pulled apart in a tall
    // window.
    bodyLayout->addStretch();

    if (!fresh && m_existing.value(QStringLiteral("status")).toString() == QLatin1String("Completed")) {
        QLabel* note = tag(QStringLiteral("This agreement is Completed. Changes are saved and the previous version is kept "
                                          "in the audit log."),
                           QStringLiteral("note"), this);
        // The note is added to the outer layout, between the scroll area and the footer, so it
        // stays in view while the form is scrolled.
        note->setWordWrap(true);
        outer->addWidget(note);
    }

    auto* footer = new QFrame(this);
    footer->setObjectName(QStringLiteral("footer"));
    auto* fh = new QHBoxLayout(footer);
    fh->setContentsMargins(14, 10, 14, 10);
    fh->setSpacing(10);
    fh->addStretch();
    const auto button = [footer, fh](const QString& text, const QString& name) {
        auto* b = new QPushButton(text, footer);
        b->setObjectName(name);
        b->setCursor(Qt::PointingHandCursor);
        // Push buttons in a dialog are auto-default unless told otherwise, and Enter in a line
        // edit would then press one of them. With this off, pressing Enter while typing neither
        // saves nor cancels.
        b->setAutoDefault(false);
        fh->addWidget(b);
        return b;
    };
    QPushButton* cancel = button(QStringLiteral("Cancel"), QStringLiteral("cancel"));
    QPushButton* draft = button(QStringLiteral("Save Draft"), QStringLiteral("draft"));
    // The doubled ampersand shows as a single "&"; one alone would be taken as the mark of a
    // keyboard shortcut.
    QPushButton* primary = button(QStringLiteral("Save && Mark Completed"), QStringLiteral("primary"));
    outer->addWidget(footer);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(draft, &QPushButton::clicked, this, [this] { save(false); });
    connect(primary, &QPushButton::clicked, this, [this] { save(true); });
}

AgreementDialog::~AgreementDialog() = default;

// Stacks a label over the edit. The box takes the edit's current parent as its own, and adding the
// edit to the layout then moves it under the box. The edit must therefore already have the card as
// its parent when it is passed in.
QWidget* AgreementDialog::fieldBox(const QString& label, QLineEdit* e)
{
    auto* w = new QWidget(e->parentWidget());
    auto* v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(4);
    v->addWidget(tag(label, QStringLiteral("fieldLabel"), w));
    v->addWidget(e);
    return w;
}

// Keys must be unique within the applicant fields: a second insert under the same key would
// replace the pointer, and the first edit would still be visible but no longer saved.
void AgreementDialog::add(QGridLayout* grid, int row, int column, const QString& key, const QString& label,
                          const QVariantMap& source, int span)
{
    QLineEdit* e = edit(QString(), grid->parentWidget());
    e->setObjectName(key);
    e->setText(source.value(key).toString());
    m_fields.insert(key, e);
    grid->addWidget(fieldBox(label, e), row, column, 1, span);
}

void AgreementDialog::addG(QGridLayout* grid, int row, int column, int type, const QString& key, const QString& label,
                           const QVariantMap& source, int span)
{
    QLineEdit* e = edit(QString(), grid->parentWidget());
    // The type in the name keeps the two cards apart: the same key gives "g1_mobile" and
    // "g2_mobile". The maps use the bare key, because that is the name the record uses.
    e->setObjectName(QStringLiteral("g%1_%2").arg(type).arg(key));
    e->setText(source.value(key).toString());
    m_gfields[type].insert(key, e);
    grid->addWidget(fieldBox(label, e), row, column, 1, span);
}

// Works in a fixed order: check the right, collect the edits, store the record, set the status,
// close. The status step needs the id returned by the store step, so it cannot come earlier.
void AgreementDialog::save(bool complete)
{
    // The form may have stayed open while the user's rights changed.
    if (!requireModuleAction(this, QStringLiteral("sales"), QStringLiteral("edit")))
        return;
    QVariantMap a;
    // Trimming makes a field holding only spaces count as empty, and keeps stray spaces around a
    // pasted number out of the record.
    for (auto it = m_fields.cbegin(); it != m_fields.cend(); ++it)
        a.insert(it.key(), it.value()->text().trimmed());
    a.insert(QStringLiteral("agreement_date"), m_agreementDate);
    // The form has no edit for the terms, so the value read at opening is passed back unchanged.
    // For a new agreement the key is left out altogether.
    if (!m_existing.isEmpty())
        a.insert(QStringLiteral("agreement_terms"), m_existing.value(QStringLiteral("agreement_terms")));
    QList<QVariantMap> gl;
    // Two entries are sent every time, even when a card was left blank. Each carries its type, so
    // a blank one can still be told apart from the other guarantor.
    for (int type = 1; type <= 2; ++type) {
        QVariantMap g{{QStringLiteral("guarantor_type"), type}};
        const QMap<QString, QLineEdit*> edits = m_gfields.value(type);
        for (auto it = edits.cbegin(); it != edits.cend(); ++it)
            g.insert(it.key(), it.value()->text().trimmed());
        gl.append(g);
    }
    QString err;
    const QString id = InstallmentAgreementDb::save(m_contractId, a, gl, &err);
    // An empty id is how the store call reports failure, with the reason in err. Returning without
    // accept leaves the dialog open so the input can be corrected.
    if (id.isEmpty()) {
        Dialogs::warning(this, QStringLiteral("Agreement"), err, QMessageBox::Ok);
        return;
    }
    // By now the record is stored. If marking it fails, the warning concerns the status alone and
    // the saved fields remain.
    if (complete) {
        if (!InstallmentAgreementDb::setCompleted(id, true, &err)) {
            Dialogs::warning(this, QStringLiteral("Agreement"), err, QMessageBox::Ok);
            return;
        }
    } else if (m_existing.value(QStringLiteral("status")).toString() == QLatin1String("Completed")) {
        // Save Draft on an agreement that was Completed when the form opened asks for Completed
        // again, so the button does not serve to turn it back into a draft.
        InstallmentAgreementDb::setCompleted(id, true, nullptr);
    }
    accept();
}

} // namespace

// True only when the dialog was accepted, that is, after a successful save; a missing contract, a
// refused check and Cancel all give false. The contract is loaded first because the branch check
// needs its branch_id.
bool showForm(QWidget* parent, const QString& contractId)
{
    const QVariantMap contract = DatabaseManager::instance().getInstallmentContract(contractId);
    if (contract.isEmpty()) {
        Dialogs::warning(parent, QStringLiteral("Agreement"), QStringLiteral("Contract not found."), QMessageBox::Ok);
        return false;
    }
    if (!mayWriteAgreementOf(parent, contract))
        return false;
    AgreementDialog dialog(parent, contractId);
    return Dialogs::exec(&dialog) == QDialog::Accepted;
}

// Adds the Agreement submenu to a menu the caller owns; a null menu is ignored. All entries are
// created once here, and which of them show is decided each time the submenu opens.
void addAgreementMenu(QMenu* menu, QWidget* parent, const QString& contractId)
{
    if (!menu)
        return;
    menu->addSeparator();
    QMenu* sub = menu->addMenu(QStringLiteral("📜   Agreement"));
    sub->setObjectName(QStringLiteral("agreementMenu"));
    const auto entry = [sub](const QString& text, const QString& name) {
        QAction* a = sub->addAction(text);
        a->setObjectName(name);
        return a;
    };
    QAction* generate = entry(QStringLiteral("Generate Agreement"), QStringLiteral("agreementGenerate"));
    QAction* preview = entry(QStringLiteral("Preview Agreement"), QStringLiteral("agreementPreview"));
    QAction* editEntry = entry(QStringLiteral("Edit Agreement"), QStringLiteral("agreementEdit"));
    QAction* print = entry(QStringLiteral("Print Agreement"), QStringLiteral("agreementPrint"));
    QAction* exportPdf = entry(QStringLiteral("Export PDF"), QStringLiteral("agreementExport"));
    sub->addSeparator();
    QAction* status = entry(QString(), QStringLiteral("agreementStatus"));
    // This entry is only a caption for the status, so it is disabled and has no handler.
    status->setEnabled(false);
    gateAction(generate, QStringLiteral("sales"), QStringLiteral("edit"));
    gateAction(editEntry, QStringLiteral("sales"), QStringLiteral("edit"));
    gateAction(print, QStringLiteral("sales"), QStringLiteral("print"));
    gateAction(exportPdf, QStringLiteral("sales"), QStringLiteral("print"));

    const QString id = contractId;
    // The handlers go with the page that opens the dialogs (or with the menu, without one).
    QObject* owner = parent ? static_cast<QObject*>(parent) : static_cast<QObject*>(sub);
    // The status is read again on every opening, so an agreement created since the last time is
    // noticed. Without one, only Generate and the status line show; with any other status,
    // Generate gives way to preview, edit, print and export.
    QObject::connect(sub, &QMenu::aboutToShow, sub, [=] {
        const InstallmentAgreementDb::Status st = InstallmentAgreementDb::statusForContract(id);
        const bool none = st == InstallmentAgreementDb::Status::NotCreated;
        generate->setVisible(none);
        for (QAction* a : {preview, editEntry, print, exportPdf})
            a->setVisible(!none);
        status->setText(QStringLiteral("Agreement Status: ") + InstallmentAgreementDb::statusText(st));
    });
    // Generate and Edit open the same form. The dialog itself finds out whether an agreement
    // exists and sets its title and contents accordingly.
    QObject::connect(generate, &QAction::triggered, owner, [parent, id] { showForm(parent, id); });
    QObject::connect(editEntry, &QAction::triggered, owner, [parent, id] { showForm(parent, id); });
    QObject::connect(preview, &QAction::triggered, owner,
                     [parent, id] { InstallmentAgreementDocs::agreementPreview(parent, id); });
    QObject::connect(print, &QAction::triggered, owner, [parent, id] {
        // The right is asked for again at the click, because the user's rights may have changed
        // since the menu was built.
        if (requireModuleAction(parent, QStringLiteral("sales"), QStringLiteral("print")))
            InstallmentAgreementDocs::printAgreement(parent, id);
    });
    QObject::connect(exportPdf, &QAction::triggered, owner, [parent, id] {
        // The empty path makes the export ask the user for a file.
        if (requireModuleAction(parent, QStringLiteral("sales"), QStringLiteral("print")))
            InstallmentAgreementDocs::exportAgreementPdf(parent, id, QString());
    });
}

} // namespace InstallmentAgreementUi
