/*
 * Everything the notice shows comes from RefusedRecords::waiting(), which gives two counts and a
 * list of rows. The helpers in the unnamed namespace turn a row's type, reason, resolver and
 * direction into Bangla or English words, by a flag handed down from the caller. refresh() feeds
 * the counts and a few rows to pillText() and details(); a left click builds listDialog(), which
 * reads the records again with a larger limit, and refreshes the pill once the dialog closes. The
 * pill and the dialog share no stored rows, so each shows the records as they stood when it was
 * built.
 */
#include "app/refusednotice.h"

#include "auth/authmanager.h"
#include "data/branches/branchcontext.h"
#include "sync/refusedrecords.h"
#include "sync/syncmanager.h"
#include "ui/languagemanager.h"

#include "ui/dialogs.h"
#include "ui/filledphrases.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Both are limits handed to RefusedRecords::waiting(). Five keeps the tool tip short, since
// details() writes a line for each sent row it is given; five hundred bounds the work of the
// dialog, which makes four table items for a row and then measures the row heights.
constexpr int kListed = 5;
constexpr int kDialogRows = 500;

// What a refused record is, in the words of the pages that make it.
QString kindOf(const QString& recordType, bool bengali)
{
    // Case and surrounding spaces are ignored, so the prefixes in the table have to be in lower
    // case. The argument itself stays as it came, for the fallback at the end.
    const QString type = recordType.trimmed().toLower();
    struct Kind
    {
        const char* prefix;
        const char* english;
        // UTF-8 bytes, decoded with fromUtf8(). QLatin1String, which is enough for the two ASCII
        // fields, would turn every byte into a character of its own.
        const char* bangla;
    };
    // The first prefix that fits decides, so a longer name must stand before the shorter one it
    // begins with: "sale_return" and "sale_order" before "sale", "purchase_return" before
    // "purchase", "account_transaction" before "account". With "sale" moved to the top, a
    // sale_return record would be called a plain sale.
    static const Kind kinds[] = {
        {"customer", "Customer", "গ্রাহক"},       {"supplier", "Supplier", "সরবরাহকারী"},
        {"product", "Product", "পণ্য"},           {"item", "Product", "পণ্য"},
        {"sale_return", "Sale return", "বিক্রয় ফেরত"}, {"sale_order", "Sale order", "বিক্রয় অর্ডার"},
        {"sale", "Sale", "বিক্রয়"},               {"purchase_return", "Purchase return", "ক্রয় ফেরত"},
        {"installment", "Installment", "কিস্তি"}, {"due_settlement", "Due settlement", "বকেয়া নিষ্পত্তি"},
        {"partner_due", "Due payment", "বকেয়া পরিশোধ"}, {"jobsheet", "Repair job", "মেরামতের কাজ"},
        {"purchase", "Purchase", "ক্রয়"},        {"account_transaction", "Payment", "লেনদেন"},
        {"account", "Account", "হিসাব"},         {"stock", "Stock", "স্টক"},
        {"expense", "Expense", "খরচ"},           {"setting", "Setting", "সেটিং"},
        {"branch_settings", "Branch setting", "শাখার সেটিং"},
    };
    for (const Kind& kind : kinds) {
        if (type.startsWith(QLatin1String(kind.prefix)))
            return bengali ? QString::fromUtf8(kind.bangla) : QLatin1String(kind.english);
    }
    // A type no prefix fits is shown by its raw name, so a new kind of record still appears in the
    // list, untranslated.
    return recordType;
}

// The reasons a pulled record is kept aside with, as the pull writes them (in English, with
// the record's number and names filled in); the most particular first where two could fit.
const QStringList& pulledReasons()
{
    // Example of the order: "Sale 12 could not be applied: line item 'Soap' (SKU 'S1') is not
    // known on this device yet." fits the first template, but also the fifth, "%1 %2 could not be
    // applied: %3", where the whole tail would be one blank. A new template goes above any broader
    // one, and its fixed words must equal the pull's message to the letter.
    static const QStringList reasons{
        QStringLiteral("%1 %2 could not be applied: line item '%3' (SKU '%4') is not known on this device yet."),
        QStringLiteral("%1 %2 arrived without its lines; it is applied when they arrive."),
        QStringLiteral("%1 %2 could not be applied locally: %3"),
        QStringLiteral("%1 %2 could not be updated locally: %3"),
        QStringLiteral("%1 %2 could not be applied: %3"),
        QStringLiteral("%1 %2 is waiting for its branch to arrive; will retry."),
        QStringLiteral("%1 %2 is waiting for its branch / product to arrive; will retry."),
        QStringLiteral("%1 %2 is waiting for its branch / account / asset to arrive; will retry. (%3)"),
        QStringLiteral("%1 %2 is waiting for its money account %3 to arrive; will retry."),
        QStringLiteral("%1 %2 is waiting for its branch %3 to arrive; will retry."),
        QStringLiteral("%1 %2 is waiting: %3"),
        QStringLiteral("The %1 return %2 is waiting for its %1 %3 to arrive; will retry."),
        QStringLiteral("The %1 return %2 names a product that is not on %3 here ('%4')."),
        QStringLiteral("The %1 return %2 could not be applied: %3"),
        QStringLiteral("The copy of invoice %1 from another device sells less of %2 than has been returned (%3). "
                       "Delete that return, or edit the invoice again on the device that changed it."),
        QStringLiteral("The copy of purchase %1 from another device buys less of %2 than has been returned to the "
                       "supplier (%3). Delete that return, or edit the purchase again on the device that changed it."),
        QStringLiteral("Account transaction %1 references an account that was not pulled (account '%2', ref '%3')."),
        QStringLiteral("Refused a pulled account transaction %1: it would carry the account's balance past the largest "
                       "sum this program keeps."),
        QStringLiteral("Refused a pulled %1 record %2: %3."),
        QStringLiteral("Refused a pulled %1 record: %2."),
        QStringLiteral("it names no sale or purchase (its document type is \"%1\")"),
        QStringLiteral("Account '%1' names no branch; it is applied when its branch is known."),
        QStringLiteral("Expense %1 is paid from an account this device does not have yet; it is applied once the "
                       "account arrives."),
        QStringLiteral("Branch setting %1 names an account not on this device yet."),
        QStringLiteral("Stock movement %1: product SKU '%2' is not on this device yet."),
        QStringLiteral("Stock adjustment %1 has an item line that could not be matched locally."),
        QStringLiteral("Stock adjustment %1 could not be applied locally."),
        QStringLiteral("Installment %1 could not be synchronized: %2"),
        QStringLiteral("HR payroll item %1 is waiting for its payroll (%2, %3) to arrive; will retry."),
        QStringLiteral("Setting %1 is not applied by this version yet; kept for a newer app version."),
        QStringLiteral("A pulled %1 record is waiting for its branch %2 to arrive; will retry."),
        QStringLiteral("Deletion of %1 %2 is waiting for its branch to arrive; will retry."),
        QStringLiteral("Repair job %1 clashes with a job of another branch on this device (branch %2 here, branch %3 "
                       "pulled); both are kept apart until it is resolved."),
    };
    return reasons;
}

// The server's reason, or the pull's; in Bangla their usual words, with what they name kept.
QString reasonIn(const QString& reason, bool bengali)
{
    // English needs no matching, as the reasons are already written in it; the text goes back as
    // stored, not even trimmed.
    if (!bengali)
        return reason;
    // Anchored at both ends, with the closing full stop optional. From "Your role does not allow
    // this change (sales.edit is needed)." the capture is "sales.edit", which is put into the
    // Bangla sentence unchanged. A text with anything before or after the sentence does not match
    // and goes on to the templates below.
    static const QRegularExpression right(
        QStringLiteral("^Your role does not allow this change \\((.+) is needed\\)\\.?$"));
    const QRegularExpressionMatch m = right.match(reason.trimmed());
    if (m.hasMatch())
        return QStringLiteral("আপনার ভূমিকায় এই পরিবর্তনের অনুমতি নেই (%1 প্রয়োজন)।").arg(m.captured(1));
    static const QStringList words{QStringLiteral("Sale"), QStringLiteral("Purchase"), QStringLiteral("sale"),
                                   QStringLiteral("purchase")};
    return FilledPhrases::bengali(reason.trimmed(), pulledReasons(), words);
}

// Who can resolve a waiting record, in the user's words.
QString resolverText(const QVariantMap& row, bool bengali)
{
    // The resolver mark is looked at before the reason: a row marked "refused" or "arrival" is
    // answered by the mark alone, and only the other rows are sorted by what their reason says.
    const QString reason = row.value(QStringLiteral("reason")).toString();
    if (row.value(QStringLiteral("resolver")).toString() == QLatin1String("refused"))
        return bengali ? QStringLiteral("যে ডিভাইস এটি পাঠিয়েছে, সেখানে ঠিক করে আবার পাঠাতে হবে; এভাবে এটি আর চেষ্টা "
                                        "করা হবে না।")
                       : QStringLiteral("The device that sent it must send it again, corrected; as it stands it is not "
                                        "tried again.");
    if (row.value(QStringLiteral("resolver")).toString() == QLatin1String("arrival"))
        return bengali ? QStringLiteral("যা দরকার তা এলে নিজেই প্রয়োগ হবে; না হলে মালিক সিঙ্ক সেন্টারে দেখতে পারেন।")
                       : QStringLiteral("Applied by itself once what it needs arrives; otherwise the owner can look at it "
                                        "in the Sync Center.");
    // What the owner's change of the user's rights mends goes again by itself once it is made
    // (sync/refusedresend.h); anything else waits for the Sync Center of this device, where
    // the records are.
    if (RefusedRecords::isBranchRefusal(reason))
        return bengali ? QStringLiteral("মালিক শাখাটি আপনাকে দিলে (Assign Users) এটি নিজেই আবার পাঠানো হবে।")
                       : QStringLiteral("Sent again by itself once the owner gives you this branch (Assign Users).");
    if (RefusedRecords::isRoleRefusal(reason))
        return bengali ? QStringLiteral("মালিক বা অ্যাডমিন: তাঁরা এই পরিবর্তনটি করতে পারেন; আপনার ভূমিকায় অনুমতি এলে এটি "
                                        "নিজেই আবার পাঠানো হবে।")
                       : QStringLiteral("The owner or an admin: they may make this change; it is sent again by itself "
                                        "once your role allows it.");
    // The answer for every row that neither mark nor reason has settled, including one with an
    // empty resolver field.
    return bengali ? QStringLiteral("মালিক বা অ্যাডমিন, এই ডিভাইসে: সিঙ্ক সেন্টারের \"আবার পাঠান\" এটি আবার পাঠায়।")
                   : QStringLiteral("The owner or an admin, on this device: the Sync Center's Send Again sends it.");
}

// The State column of the dialog, in three possible words: not sent, not applied, or refused.
QString directionText(const QVariantMap& row, bool bengali)
{
    // Only the exact word "sent" counts as a change made here; any other value, or a missing one,
    // reads as a record from the cloud. details() makes the same test, so the two must change
    // together.
    const bool sent = row.value(QStringLiteral("direction")).toString() == QLatin1String("sent");
    // A pulled row marked "refused" is not tried again, so it is told apart from one that is
    // merely not applied yet. A sent row reads "Not sent" whatever its resolver.
    if (!sent && row.value(QStringLiteral("resolver")).toString() == QLatin1String("refused"))
        return bengali ? QStringLiteral("প্রত্যাখ্যাত") : QStringLiteral("Refused");
    if (bengali)
        return sent ? QStringLiteral("পাঠানো যায়নি") : QStringLiteral("প্রয়োগ হয়নি");
    return sent ? QStringLiteral("Not sent") : QStringLiteral("Not applied");
}

} // namespace

// The label starts hidden and reads nothing here; it first appears when one of the three signals,
// or a direct call, runs refresh() and finds records waiting.
RefusedNotice::RefusedNotice(QWidget* parent)
    : QLabel(parent)
{
    setObjectName(QStringLiteral("headerRefusedNotice"));
    setTextFormat(Qt::PlainText);
    setStyleSheet(QStringLiteral("QLabel { color:#9a3412; background:#fff7ed; border:1px solid #fdba74; "
                                 "border-radius:8px; padding:4px 10px; font-size:12px; font-weight:700; }"));
    setFixedHeight(34);
    setCursor(Qt::PointingHandCursor);
    setVisible(false);
    // A finished sync, another branch or another session can each change what waits, so each reads
    // the records again. With this as the context object, Qt drops the connections when the label
    // is destroyed, and the lambdas are not called on a dead widget.
    connect(&SyncManager::instance(), &SyncManager::autoSyncFinished, this, [this] { refresh(); });
    connect(&BranchContext::instance(), &BranchContext::branchChanged, this, [this] { refresh(); });
    connect(&AuthManager::instance(), &AuthManager::sessionChanged, this, [this] { refresh(); });
}

void RefusedNotice::refresh()
{
    const RefusedRecords::Waiting waiting = RefusedRecords::waiting(kListed);
    // With nothing waiting the label is hidden before any text is built, so pillText() is not
    // called from here with two zeros, which would give a lone warning sign.
    if (waiting.unsent + waiting.unapplied <= 0) {
        setVisible(false);
        return;
    }
    // The language is asked for once, so the pill and its tool tip agree. A change of language
    // shows at the next refresh().
    const bool bengali = LanguageManager::bengaliInForce();
    setText(pillText(waiting.unsent, waiting.unapplied, bengali));
    setToolTip(details(waiting.unsent, waiting.unapplied, waiting.rows, bengali));
    setVisible(true);
}

void RefusedNotice::mousePressEvent(QMouseEvent* event)
{
    QLabel::mousePressEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    // The parent is the window and not this label: a dialog under the label would inherit its
    // style sheet, and the QLabel rule there would give the intro text the pill's orange border
    // and background.
    QDialog* dialog = listDialog(window(), LanguageManager::bengaliInForce());
    Dialogs::exec(dialog);
    // The window owns the dialog as its parent, so without this delete every click would leave one
    // more hidden dialog alive until the window goes.
    delete dialog;
    // Records may have been sent or applied while the dialog was open, so the counts are read
    // afresh.
    refresh();
}

// A count of zero leaves its part out: 3 and 2 give "⚠ 3 not sent · 2 not applied", 0 and 2 give
// "⚠ 2 not applied".
QString RefusedNotice::pillText(int unsent, int unapplied, bool bengali)
{
    QStringList parts;
    if (unsent > 0)
        parts << (bengali ? QStringLiteral("%1টি পাঠানো যায়নি").arg(unsent) : QStringLiteral("%1 not sent").arg(unsent));
    if (unapplied > 0)
        parts << (bengali ? QStringLiteral("%1টি প্রয়োগ হয়নি").arg(unapplied)
                          : QStringLiteral("%1 not applied").arg(unapplied));
    return QStringLiteral("⚠ ") + parts.join(QStringLiteral(" · "));
}

// Builds the tool tip line by line. Changes of this device are named one by one as far as the rows
// go; records from the cloud are only counted.
QString RefusedNotice::details(int unsent, int unapplied, const QList<QVariantMap>& newest, bool bengali)
{
    QStringList lines;
    if (unsent > 0)
        lines << (bengali ? QStringLiteral("ক্লাউড এই ডিভাইসের %1টি পরিবর্তন নেয়নি; সেগুলো শুধু এই ডিভাইসে আছে:").arg(unsent)
                          : QStringLiteral("vEdizu Cloud refused %1 change(s) made on this device; they are kept here only:")
                                .arg(unsent));
    // Counts the sent rows really written, as the list may hold pulled rows as well. It cannot be
    // replaced by the length of the list.
    int listed = 0;
    for (const QVariantMap& row : newest) {
        if (row.value(QStringLiteral("direction")).toString() != QLatin1String("sent"))
            continue;
        ++listed;
        // The three values go into one arg() call, which fills all places in a single pass. With
        // chained calls, a "%2" inside a record number or a reason would be taken for a place to
        // fill.
        lines << QStringLiteral("• %1 %2 — %3")
                     .arg(kindOf(row.value(QStringLiteral("record_type")).toString(), bengali),
                          row.value(QStringLiteral("record_id")).toString(),
                          reasonIn(row.value(QStringLiteral("reason")).toString(), bengali));
    }
    // With 7 unsent and five rows of which 3 are sent, three lines are listed and this one says "…
    // and 4 more". When every unsent change is listed, it is left out.
    if (unsent > listed)
        lines << (bengali ? QStringLiteral("… আরও %1টি").arg(unsent - listed)
                          : QStringLiteral("… and %1 more").arg(unsent - listed));
    if (unapplied > 0)
        lines << (bengali ? QStringLiteral("ক্লাউড থেকে আসা %1টি রেকর্ড এই ডিভাইসে প্রয়োগ করা যায়নি।").arg(unapplied)
                          : QStringLiteral("%1 record(s) from the cloud could not be applied on this device.").arg(unapplied));
    lines << (bengali ? QStringLiteral("তালিকা, কারণ আর কে সমাধান করতে পারেন দেখতে ক্লিক করুন।")
                      : QStringLiteral("Click to see the list, each with its reason and who can resolve it."));
    return lines.join(QLatin1Char('\n'));
}

// Returns the dialog built but not shown; the caller runs it and deletes it. Being static, it
// needs no notice, only a parent and a language.
QDialog* RefusedNotice::listDialog(QWidget* parent, bool bengali)
{
    auto* dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("waitingRecordsDialog"));
    dialog->setWindowTitle(bengali ? QStringLiteral("অপেক্ষমাণ রেকর্ড") : QStringLiteral("Records Waiting"));
    dialog->resize(860, 420);
    auto* layout = new QVBoxLayout(dialog);
    // Read again rather than taken from the pill, whose rows are cut at kListed. The list can
    // therefore be empty even after a click on a visible pill, and the intro then says that
    // nothing waits above an empty table.
    const RefusedRecords::Waiting waiting = RefusedRecords::waiting(kDialogRows);
    auto* intro = new QLabel(dialog);
    intro->setTextFormat(Qt::PlainText);
    intro->setWordWrap(true);
    intro->setText(waiting.rows.isEmpty()
                       ? (bengali ? QStringLiteral("কিছুই অপেক্ষায় নেই।") : QStringLiteral("Nothing waits."))
                       : (bengali ? QStringLiteral("এই রেকর্ডগুলো পাঠানো বা প্রয়োগ করা যায়নি। দুই ডিভাইসের মধ্যে বিরোধ "
                                                   "মালিক সিঙ্ক কনফ্লিক্টে মীমাংসা করেন।")
                                  : QStringLiteral("These records could not be sent or applied. Conflicts between devices "
                                                   "are decided by the owner in Sync Conflicts.")));
    layout->addWidget(intro);
    // Four columns, in the order of the header labels here and of the cells filled in below; a new
    // column has to be added in all three places.
    auto* table = new QTableWidget(int(waiting.rows.size()), 4, dialog);
    table->setObjectName(QStringLiteral("waitingRecords"));
    table->setHorizontalHeaderLabels(bengali ? QStringList{QStringLiteral("অবস্থা"), QStringLiteral("রেকর্ড"),
                                                           QStringLiteral("কারণ"), QStringLiteral("কে সমাধান করতে পারেন")}
                                             : QStringList{QStringLiteral("State"), QStringLiteral("Record"),
                                                           QStringLiteral("Why"), QStringLiteral("Who can resolve it")});
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setWordWrap(true);
    table->verticalHeader()->setVisible(false);
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    // State and Record take the width of their contents, and the two long texts share what is left
    // and wrap inside it.
    table->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    table->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Stretch);
    for (int i = 0; i < waiting.rows.size(); ++i) {
        const QVariantMap& row = waiting.rows.at(i);
        const QString record = kindOf(row.value(QStringLiteral("record_type")).toString(), bengali) + QLatin1Char(' ')
                               + row.value(QStringLiteral("record_id")).toString();
        const QStringList cells{directionText(row, bengali), record,
                                reasonIn(row.value(QStringLiteral("reason")).toString(), bengali),
                                resolverText(row, bengali)};
        // The table takes ownership of each item. Sorting is off, so row i stays where it is while
        // its cells are set; with sorting on, a row could move after its first cell.
        for (int c = 0; c < cells.size(); ++c)
            table->setItem(i, c, new QTableWidgetItem(cells.at(c)));
    }
    // Has to come after the loop, because the heights are measured from the wrapped texts of the
    // items.
    table->resizeRowsToContents();
    layout->addWidget(table, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
    buttons->button(QDialogButtonBox::Close)->setText(bengali ? QStringLiteral("বন্ধ") : QStringLiteral("Close"));
    // Close has the reject role in a button box, so it raises rejected() and not accepted();
    // without this connection the button would do nothing.
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    return dialog;
}
