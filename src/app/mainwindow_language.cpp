#include "app/mainwindow.h"

#include "ui/languagemanager.h"
#include "ui/phrasebook.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

namespace {

// The window's own texts, looked up before the shared phrase table (its "POS" is shorter).
const QHash<QString, QString>& windowPhrases()
{
    static const QHash<QString, QString> bn{
        {QStringLiteral("Home  ›  Overview"), QStringLiteral("হোম  ›  সারসংক্ষেপ")},
        {QStringLiteral("Order"), QStringLiteral("অর্ডার")},
        {QStringLiteral("Restaurant Order"), QStringLiteral("রেস্টুরেন্ট অর্ডার")},
        {QStringLiteral("Create a new Sales Invoice"), QStringLiteral("নতুন বিক্রয় ইনভয়েস তৈরি করুন")},
        {QStringLiteral("New Purchase"), QStringLiteral("নতুন ক্রয়")},
        {QStringLiteral("Create a new Purchase Entry"), QStringLiteral("নতুন ক্রয় এন্ট্রি তৈরি করুন")},
        {QStringLiteral("Open Point of Sale"), QStringLiteral("পয়েন্ট অব সেলস খুলুন")},
        {QStringLiteral("Profile / Settings"), QStringLiteral("প্রোফাইল / সেটিংস")},
        {QStringLiteral("Sign in — ORVANE"), QStringLiteral("সাইন ইন — ORVANE")},
        {QStringLiteral("Item"), QStringLiteral("পণ্য")},
        {QStringLiteral("Medicine"), QStringLiteral("মেডিসিন")},
        {QStringLiteral("Item Inventory"), QStringLiteral("পণ্য ইনভেন্টরি")},
        {QStringLiteral("Medicine Inventory"), QStringLiteral("মেডিসিন ইনভেন্টরি")},
        {QStringLiteral("Pharmacy Dashboard"), QStringLiteral("ফার্মেসি ড্যাশবোর্ড")},
        {QStringLiteral("Batch & Expiry"), QStringLiteral("ব্যাচ ও এক্সপায়ারি")},
        {QStringLiteral("Medicine Alerts"), QStringLiteral("মেডিসিন অ্যালার্ট")},
        {QStringLiteral("Medicine Sales"), QStringLiteral("মেডিসিন বিক্রয়")},
        {QStringLiteral("Medicine Purchase"), QStringLiteral("মেডিসিন ক্রয়")},
        {QStringLiteral("Warehouse"), QStringLiteral("ওয়্যারহাউস")},
        {QStringLiteral("Branch Transfer"), QStringLiteral("ব্রাঞ্চ ট্রান্সফার")},
        {QStringLiteral("POS"), QStringLiteral("পিওএস")},
        {QStringLiteral("Expiry Exchange"), QStringLiteral("মেয়াদোত্তীর্ণ এক্সচেঞ্জ")},
        {QStringLiteral("Account Management"), QStringLiteral("হিসাব ব্যবস্থাপনা")},
        {QStringLiteral("Loan Management"), QStringLiteral("ঋণ ব্যবস্থাপনা")},
        {QStringLiteral("Refresh this screen and sync all business data"),
         QStringLiteral("এই স্ক্রিন রিফ্রেশ করে ব্যবসার তথ্য সিঙ্ক করুন")},
    };
    return bn;
}

QString toBengali(const LanguageManager& phrases, const QString& source);

// A trail such as "Home  ›  Customers" is translated part by part; the whole trail is never
// a row of its own.
QString trailToBengali(const LanguageManager& phrases, const QString& source)
{
    static const QString kStep = QStringLiteral("  ›  ");
    QStringList parts = source.split(kStep);
    for (QString& part : parts)
        part = toBengali(phrases, part);
    return parts.join(kStep);
}

QString toBengali(const LanguageManager& phrases, const QString& source)
{
    const QHash<QString, QString>& bn = windowPhrases();
    const auto own = bn.constFind(source);
    if (own != bn.constEnd())
        return own.value();
    const QString shared = phrases.translate(QStringLiteral("bn"), source);
    if (shared != source)
        return shared;
    if (source.contains(QStringLiteral("  ›  ")))
        return trailToBengali(phrases, source);
    return bn.value(source.trimmed(), source);
}

// One remembered text: its English source and the text the last pass wrote. A text that
// differs from both, and from the source's Bengali, was set by its owner since: it becomes
// the new source, so a page that relabels a widget keeps its own words.
struct Remembered
{
    QString source;
    QString written;
};

QString nextSource(const Remembered& held, const QString& current, const LanguageManager& phrases)
{
    if (held.source.isEmpty())
        return current;
    if (!current.isEmpty() && current != held.written && current != held.source
        && current != toBengali(phrases, held.source))
        return current;
    return held.source;
}

class Pass
{
public:
    explicit Pass(bool bengali)
        : m_bengali(bengali)
    {
    }

    QString translate(const QString& source) const { return m_bengali ? toBengali(m_phrases, source) : source; }

    // Runs the remembered-source rule over one text: `store` keeps the new source and the
    // text written, `apply` gets the text to show. Nothing happens while there is no source.
    template <typename Store, typename Apply>
    void rewrite(const Remembered& held, const QString& current, Store store, Apply apply) const
    {
        const QString source = nextSource(held, current, m_phrases);
        if (source.isEmpty())
            return;
        const QString shown = translate(source);
        store(source, shown);
        if (shown != current)
            apply(shown);
    }

    // The same for a text remembered in properties of `holder`.
    template <typename Apply>
    void text(QObject* holder, const QByteArray& sourceKey, const QByteArray& writtenKey, const QString& current,
              Apply apply) const
    {
        rewrite({holder->property(sourceKey).toString(), holder->property(writtenKey).toString()}, current,
                [&](const QString& source, const QString& shown) {
                    holder->setProperty(sourceKey, source);
                    holder->setProperty(writtenKey, shown);
                },
                apply);
    }

    void widget(QWidget* w) const
    {
        if (!w)
            return;
        static const QByteArray kSource("i18nOriginalText");
        static const QByteArray kWritten("i18nWrittenText");
        if (auto* label = qobject_cast<QLabel*>(w))
            text(w, kSource, kWritten, label->text(), [label](const QString& t) { label->setText(t); });
        // Buttons are looked up by the text they show and written with their ampersands
        // doubled again, so "Shop & Invoice" stays a literal ampersand in either language.
        else if (auto* button = qobject_cast<QPushButton*>(w))
            text(w, kSource, kWritten, Phrasebook::fromButtonText(button->text()),
                 [button](const QString& t) { button->setText(Phrasebook::buttonText(t)); });
        else if (auto* check = qobject_cast<QCheckBox*>(w))
            text(w, kSource, kWritten, Phrasebook::fromButtonText(check->text()),
                 [check](const QString& t) { check->setText(Phrasebook::buttonText(t)); });
        else if (auto* box = qobject_cast<QGroupBox*>(w))
            text(w, kSource, kWritten, box->title(), [box](const QString& t) { box->setTitle(t); });

        if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            text(w, "i18nOriginalPlaceholder", "i18nWrittenPlaceholder", edit->placeholderText(),
                 [edit](const QString& t) { edit->setPlaceholderText(t); });
        }
        if (auto* combo = qobject_cast<QComboBox*>(w)) {
            for (int i = 0; i < combo->count(); ++i) {
                text(w, QByteArray("i18nItem_") + QByteArray::number(i), QByteArray("i18nItemWritten_") + QByteArray::number(i),
                     combo->itemText(i), [combo, i](const QString& t) { combo->setItemText(i, t); });
            }
        }
    }

    void sidebarItem(QListWidgetItem* item) const
    {
        rewrite({item->data(MainWindow::kOriginalTextRole).toString(), item->data(MainWindow::kWrittenTextRole).toString()},
                item->text(),
                [item](const QString& source, const QString& shown) {
                    item->setData(MainWindow::kOriginalTextRole, source);
                    item->setData(MainWindow::kWrittenTextRole, shown);
                },
                [item](const QString& shown) { item->setText(shown); });
    }

private:
    LanguageManager m_phrases;
    bool m_bengali = false;
};

} // namespace

QString MainWindow::translateText(const QString& source) const
{
    if (!bengaliMode)
        return source;
    const LanguageManager phrases;
    return toBengali(phrases, source);
}

void MainWindow::scheduleLanguagePass()
{
    if (!bengaliMode || m_languagePassQueued)
        return;
    m_languagePassQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_languagePassQueued = false;
        applyLanguage();
    });
}

void MainWindow::applyLanguage()
{
    const Pass pass(bengaliMode);
    const QList<QWidget*> widgets = findChildren<QWidget*>();
    for (QWidget* w : widgets)
        pass.widget(w);
    // A collapsed sidebar shows icons only; its texts come back when it is expanded.
    if (sidebarList && sidebarExpanded) {
        for (int row = 0; row < sidebarList->count(); ++row)
            pass.sidebarItem(sidebarList->item(row));
    }
    setWindowTitle(bengaliMode ? QStringLiteral("ORVANE | ব্যবসা ব্যবস্থাপনা সফটওয়্যার")
                               : QStringLiteral("ORVANE | One Platform Every Business v1.1.3"));
}
