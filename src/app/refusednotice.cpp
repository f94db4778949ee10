#include "app/refusednotice.h"

#include "auth/authmanager.h"
#include "data/branches/branchcontext.h"
#include "sync/refusedrecords.h"
#include "sync/syncmanager.h"
#include "ui/languagemanager.h"

#include <QRegularExpression>

namespace {

constexpr int kListed = 5;

// What a refused record is, in the words of the pages that make it.
QString kindOf(const QString& recordType, bool bengali)
{
    const QString type = recordType.trimmed().toLower();
    struct Kind
    {
        const char* prefix;
        const char* english;
        const char* bangla;
    };
    static const Kind kinds[] = {
        {"customer", "Customer", "গ্রাহক"},       {"supplier", "Supplier", "সরবরাহকারী"},
        {"product", "Product", "পণ্য"},           {"item", "Product", "পণ্য"},
        {"sale_return", "Sale return", "বিক্রয় ফেরত"}, {"sale", "Sale", "বিক্রয়"},
        {"purchase", "Purchase", "ক্রয়"},        {"account_transaction", "Payment", "লেনদেন"},
        {"account", "Account", "হিসাব"},         {"stock", "Stock", "স্টক"},
        {"expense", "Expense", "খরচ"},           {"setting", "Setting", "সেটিং"},
        {"branch_settings", "Branch setting", "শাখার সেটিং"},
    };
    for (const Kind& kind : kinds) {
        if (type.startsWith(QLatin1String(kind.prefix)))
            return bengali ? QString::fromUtf8(kind.bangla) : QLatin1String(kind.english);
    }
    return recordType;
}

// The server's reason; its usual words about a missing right in Bangla too.
QString reasonIn(const QString& reason, bool bengali)
{
    if (!bengali)
        return reason;
    static const QRegularExpression right(
        QStringLiteral("^Your role does not allow this change \\((.+) is needed\\)\\.?$"));
    const QRegularExpressionMatch m = right.match(reason.trimmed());
    if (m.hasMatch())
        return QStringLiteral("আপনার ভূমিকায় এই পরিবর্তনের অনুমতি নেই (%1 প্রয়োজন)।").arg(m.captured(1));
    return reason;
}

} // namespace

RefusedNotice::RefusedNotice(QWidget* parent)
    : QLabel(parent)
{
    setObjectName(QStringLiteral("headerRefusedNotice"));
    setTextFormat(Qt::PlainText);
    setStyleSheet(QStringLiteral("QLabel { color:#9a3412; background:#fff7ed; border:1px solid #fdba74; "
                                 "border-radius:8px; padding:4px 10px; font-size:12px; font-weight:700; }"));
    setFixedHeight(34);
    setVisible(false);
    connect(&SyncManager::instance(), &SyncManager::autoSyncFinished, this, [this] { refresh(); });
    connect(&BranchContext::instance(), &BranchContext::branchChanged, this, [this] { refresh(); });
    connect(&AuthManager::instance(), &AuthManager::sessionChanged, this, [this] { refresh(); });
}

void RefusedNotice::refresh()
{
    const int count = RefusedRecords::count();
    if (count <= 0) {
        setVisible(false);
        return;
    }
    const bool bengali = LanguageManager::bengaliInForce();
    setText(pillText(count, bengali));
    setToolTip(details(count, RefusedRecords::newest(kListed), bengali));
    setVisible(true);
}

QString RefusedNotice::pillText(int count, bool bengali)
{
    return bengali ? QStringLiteral("⚠ %1টি পাঠানো যায়নি").arg(count) : QStringLiteral("⚠ %1 not sent").arg(count);
}

QString RefusedNotice::details(int count, const QList<QVariantMap>& newest, bool bengali)
{
    QStringList lines;
    lines << (bengali ? QStringLiteral("ক্লাউড এই ডিভাইসের %1টি পরিবর্তন নেয়নি; সেগুলো শুধু এই ডিভাইসে আছে:").arg(count)
                      : QStringLiteral("vEdizu Cloud refused %1 change(s) made on this device; they are kept here only:")
                            .arg(count));
    for (const QVariantMap& row : newest)
        lines << QStringLiteral("• %1 %2 — %3")
                     .arg(kindOf(row.value(QStringLiteral("record_type")).toString(), bengali),
                          row.value(QStringLiteral("record_id")).toString(),
                          reasonIn(row.value(QStringLiteral("reason")).toString(), bengali));
    if (count > newest.size())
        lines << (bengali ? QStringLiteral("… আরও %1টি").arg(count - newest.size())
                          : QStringLiteral("… and %1 more").arg(count - newest.size()));
    lines << (bengali ? QStringLiteral("মালিক বা অ্যাডমিনকে পরিবর্তনগুলো করতে বলুন; সিঙ্ক সেন্টারে তালিকা আছে।")
                      : QStringLiteral("Ask the owner or an admin to make these changes; the Sync Center lists them."));
    return lines.join(QLatin1Char('\n'));
}
