#include "app/windowlanguage.h"

#include "ui/combokeys.h"
#include "ui/phrasebook.h"

#include <algorithm>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QToolButton>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <QTextDocument>
#include <QTimer>
#include <QTabBar>
#include <QTableWidget>
#include <QTextEdit>
#include <QTreeWidget>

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

// Words that drop-downs and filters store and compare as shown ("All", a status), so the
// shared table leaves them in English; on a button (a filter chip, a category) they are only
// shown, and put into Bengali there.
const QHash<QString, QString>& buttonWords()
{
    return Phrasebook::shownOnlyTable();
}

QString toBengali(const LanguageManager& phrases, const QString& source);
QString wordsToBengali(const LanguageManager& phrases, const QString& source);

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

QString wordsToBengali(const LanguageManager& phrases, const QString& source)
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

// How many characters of `text` are a leading mark and the blanks after it ("💾  ", "⬇ ",
// "＋ "): signs and pictures, never a letter or a digit, closed by a blank. 0 when none.
qsizetype markLength(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && !text.at(i).isLetterOrNumber() && !text.at(i).isSpace())
        ++i;
    if (i == 0 || i >= text.size() || !text.at(i).isSpace())
        return 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    return i < text.size() ? i : 0;
}

QString toBengali(const LanguageManager& phrases, const QString& source);

// A caption in markup ("Customer <span style='color:red'>*</span>") is its words between
// the tags, each put into Bengali on its own; the tags stay as they are.
QString markupToBengali(const LanguageManager& phrases, const QString& source)
{
    static const QRegularExpression words(QStringLiteral(">([^<>]+)<"));
    const QString wrapped = QLatin1Char('>') + source + QLatin1Char('<');
    QString out;
    qsizetype last = 0;
    bool changed = false;
    for (auto it = words.globalMatch(wrapped); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString text = m.captured(1);
        const QString trimmed = text.trimmed();
        QString shown = text;
        if (!trimmed.isEmpty()) {
            const QString bn = toBengali(phrases, trimmed);
            if (bn != trimmed) {
                shown = text.left(text.indexOf(trimmed)) + bn + text.mid(text.indexOf(trimmed) + trimmed.size());
                changed = true;
            }
        }
        out += wrapped.mid(last, m.capturedStart(1) - last) + shown;
        last = m.capturedEnd(1);
    }
    out += wrapped.mid(last);
    return changed ? out.mid(1, out.size() - 2) : source;
}

// The table's rows with places for figures ("Total Items: %1"), as patterns: a line a page
// filled in while the window was still in English is matched and written again from the
// row's Bengali with the same figures. Rows whose fixed words are no words ("%1  %2") are
// left out: they would match anything.
struct FilledRow
{
    QRegularExpression pattern;
    QString longestPart;
    QList<int> places;
    QString bengali;
};

bool isLatinLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// Each longest run of Latin letters in `text`, as (start, end).
template <typename Each>
void latinWords(const QString& text, Each each)
{
    qsizetype i = 0;
    while (i < text.size()) {
        if (!isLatinLetter(text.at(i))) {
            ++i;
            continue;
        }
        const qsizetype start = i;
        while (i < text.size() && isLatinLetter(text.at(i)))
            ++i;
        each(start, i);
    }
}

// The filled rows, and for each a word any line it matches must hold as a whole word: one
// of its fixed words that neither touches a place nor runs on into one ("Total" of "Total
// Items: %1", never "of" in "%1of %2"). A line is tried only against the rows of its own
// words, and the few rows without such a word, in the table's order: most lines a pass
// meets (figures, names) hold none of them, and each row tried costs a search of the line.
struct FilledRows
{
    QList<FilledRow> rows;
    QHash<QString, QList<int>> byWord;
    QList<int> unworded;
};

const FilledRows& filledRows()
{
    static const FilledRows table = [] {
        FilledRows out;
        static const QRegularExpression place(QStringLiteral("%([1-9])"));
        static const QRegularExpression word(QStringLiteral("[A-Za-z]{2}"));
        for (const Phrasebook::Row& row : Phrasebook::interfaceRows()) {
            if (!row.english.contains(place) || !QString(row.english).remove(place).contains(word))
                continue;
            FilledRow filled;
            filled.bengali = row.bengali;
            QString pattern;
            QStringList parts;
            qsizetype last = 0;
            for (auto it = place.globalMatch(row.english); it.hasNext();) {
                const QRegularExpressionMatch m = it.next();
                const QString part = row.english.mid(last, m.capturedStart() - last);
                if (part.size() > filled.longestPart.size())
                    filled.longestPart = part;
                parts << part;
                pattern += QRegularExpression::escape(part) + QStringLiteral("(.+?)");
                filled.places << m.captured(1).toInt();
                last = m.capturedEnd();
            }
            const QString tail = row.english.mid(last);
            if (tail.size() > filled.longestPart.size())
                filled.longestPart = tail;
            parts << tail;
            // Compiled when first tried, not here: most rows never are, and compiling all of
            // them held up the first pass in Bangla.
            filled.pattern.setPattern(QStringLiteral("\\A") + pattern + QRegularExpression::escape(tail)
                                      + QStringLiteral("\\z"));
            // The first part begins the line and the last ends it: a word there is whole.
            QString key;
            for (qsizetype p = 0; p < parts.size(); ++p) {
                const QString& part = parts.at(p);
                latinWords(part, [&](qsizetype start, qsizetype end) {
                    const bool wholeBefore = start > 0 || p == 0;
                    const bool wholeAfter = end < part.size() || p == parts.size() - 1;
                    if (wholeBefore && wholeAfter && end - start > key.size())
                        key = part.mid(start, end - start);
                });
            }
            const int index = int(out.rows.size());
            out.rows << filled;
            if (key.isEmpty())
                out.unworded << index;
            else
                out.byWord[key] << index;
        }
        return out;
    }();
    return table;
}

QString filledToBengali(const LanguageManager& phrases, const QString& source)
{
    static const QRegularExpression letters(QStringLiteral("[A-Za-z]{2}"));
    const FilledRows& table = filledRows();
    QList<int> candidates = table.unworded;
    latinWords(source, [&](qsizetype start, qsizetype end) {
        const auto rows = table.byWord.constFind(source.mid(start, end - start));
        if (rows != table.byWord.constEnd())
            candidates += rows.value();
    });
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    for (const int index : std::as_const(candidates)) {
        const FilledRow& row = table.rows.at(index);
        if (!source.contains(row.longestPart))
            continue;
        const QRegularExpressionMatch m = row.pattern.match(source);
        if (!m.hasMatch())
            continue;
        QString out = row.bengali;
        // From the highest place down, so "%1" never eats the start of "%10".
        // A place filled with one of the program's words (a list's noun: "invoices") is put
        // into Bengali too; figures and names stay as they are.
        for (int i = int(row.places.size()) - 1; i >= 0; --i) {
            const QString piece = m.captured(i + 1);
            out.replace(QStringLiteral("%%1").arg(row.places.at(i)),
                        piece.contains(letters) ? wordsToBengali(phrases, piece) : piece);
        }
        return out;
    }
    return source;
}

QString toBengali(const LanguageManager& phrases, const QString& source)
{
    const QString whole = wordsToBengali(phrases, source);
    if (whole != source)
        return whole;
    if (source.contains(QLatin1Char('<')) && Qt::mightBeRichText(source))
        return markupToBengali(phrases, source);
    if (const QString filled = filledToBengali(phrases, source); filled != source)
        return filled;
    // A caption led by its icon ("🚀  Backup Now") is its words with the icon kept.
    const qsizetype mark = markLength(source);
    if (mark > 0) {
        const QString words = source.mid(mark);
        const QString translated = wordsToBengali(phrases, words);
        if (translated != words)
            return source.left(mark) + translated;
    }
    // A unit after a figure (" mm") keeps the blanks around its word.
    const QString trimmed = source.trimmed();
    if (!trimmed.isEmpty() && trimmed.size() != source.size()) {
        const QString translated = wordsToBengali(phrases, trimmed);
        if (translated != trimmed) {
            const qsizetype at = source.indexOf(trimmed);
            return source.left(at) + translated + source.mid(at + trimmed.size());
        }
    }
    return source;
}

// One remembered text: its English source and the text the last pass wrote. A text that
// differs from both, and from the source's Bengali, was set by its owner since: it becomes
// the new source, so a page that relabels a widget keeps its own words.
struct Remembered
{
    QString source;
    QString written;
};

QString nextSource(const Remembered& held, const QString& current, const WindowLanguage& language)
{
    if (held.source.isEmpty())
        return current;
    if (!current.isEmpty() && current != held.written && current != held.source
        && current != language.bengali(held.source))
        return current;
    return held.source;
}

// Keeps one remembered text at `i` of two parallel lists (its sources and what was last
// written), growing them as needed.
void keepAt(QStringList& sources, QStringList& written, qsizetype i, const QString& source, const QString& text)
{
    while (sources.size() <= i)
        sources << QString();
    while (written.size() <= i)
        written << QString();
    sources[i] = source;
    written[i] = text;
}

// A widget that draws words of its own (a chart's legend) lists them, in English, in this
// property; the pass writes them back in the window's language.
constexpr char kOwnTexts[] = "i18nTexts";

// A list whose rows are the names of a page's parts (a settings page's sections), not
// records, says so with this property; its rows are translated as the sidebar's are.
constexpr char kNamesList[] = "i18nItems";
constexpr int kNamesSourceRole = Qt::UserRole + 91;
constexpr int kNamesWrittenRole = Qt::UserRole + 92;

// A drop-down's entries: their English sources and the texts last written, by entry.
constexpr char kItemSources[] = "i18nItemSources";
constexpr char kItemsWritten[] = "i18nItemsWritten";

// The kinds of widget that hold a text of their own.
bool holdsText(const QWidget* w)
{
    return qobject_cast<const QLabel*>(w) || qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QMenu*>(w)
           || !w->toolTip().isEmpty()
           || qobject_cast<const QGroupBox*>(w) || qobject_cast<const QLineEdit*>(w)
           || qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QTextEdit*>(w)
           || qobject_cast<const QComboBox*>(w) || qobject_cast<const QTabBar*>(w)
           || qobject_cast<const QTableView*>(w) || qobject_cast<const QListWidget*>(w)
           || qobject_cast<const QTreeWidget*>(w) || qobject_cast<const QAbstractSpinBox*>(w)
           // A dialog's title bar.
           || w->isWindow()
           || w->metaObject()->indexOfProperty(kOwnTexts) >= 0;
}

} // namespace

WindowLanguage::WindowLanguage(QWidget* window)
    : QObject(window)
    , m_window(window)
{
}

WindowLanguage::~WindowLanguage()
{
    if (m_filtering && qApp)
        qApp->removeEventFilter(this);
}

void WindowLanguage::setBengali(bool bengali)
{
    if (bengali != m_bengali) {
        m_bengaliOf.clear();
        m_buttonOf.clear();
    }
    m_bengali = bengali;
    // Only Bangla needs the look at new widgets: a widget is made with its English text.
    if (bengali != m_filtering && qApp) {
        if (bengali)
            qApp->installEventFilter(this);
        else
            qApp->removeEventFilter(this);
        m_filtering = bengali;
    }
}

namespace {

// Texts remembered at most per table: the figures and names of a long session would
// otherwise add up without end.
constexpr qsizetype kRememberedTexts = 50000;

// `source` looked up in `seen` first; `make` fills it in when it is not there.
template <typename Make>
QString remembered(QHash<QString, QString>& seen, const QString& source, Make make)
{
    const auto found = seen.constFind(source);
    if (found != seen.constEnd())
        return found.value();
    if (seen.size() >= kRememberedTexts)
        seen.clear();
    const QString made = make();
    seen.insert(source, made);
    return made;
}

} // namespace

QString WindowLanguage::bengali(const QString& source) const
{
    if (source.isEmpty())
        return source;
    return remembered(m_bengaliOf, source, [&] { return toBengali(m_phrases, source); });
}

QString WindowLanguage::translate(const QString& source) const
{
    return m_bengali ? bengali(source) : source;
}

QString WindowLanguage::translateButton(const QString& source) const
{
    if (!m_bengali || source.isEmpty())
        return source;
    return remembered(m_buttonOf, source, [&] {
        const auto word = buttonWords().constFind(source.trimmed());
        if (word != buttonWords().constEnd())
            return word.value();
        // After its icon ("✓ Select").
        const qsizetype mark = markLength(source);
        const auto after = mark > 0 ? buttonWords().constFind(source.mid(mark).trimmed()) : buttonWords().constEnd();
        if (after != buttonWords().constEnd())
            return source.left(mark) + after.value();
        return bengali(source);
    });
}

namespace {

// Runs the remembered-source rule over one text: `store` keeps the new source and the
// text written, `apply` gets the text to show. Nothing happens while there is no source.
template <typename Store, typename Apply>
void rewrite(const WindowLanguage& language, const LanguageManager& phrases, const Remembered& held,
             const QString& current, Store store, Apply apply, bool button = false)
{
    const QString source = nextSource(held, current, language);
    if (source.isEmpty())
        return;
    const QString shown = button ? language.translateButton(source) : language.translate(source);
    // What is remembered already is not written again (most texts on a page shown again).
    if (source != held.source || shown != held.written)
        store(source, shown);
    if (shown != current)
        apply(shown);
}

// The same for a text remembered in properties of `holder`.
template <typename Apply>
void rewriteText(const WindowLanguage& language, const LanguageManager& phrases, QObject* holder,
                 const QByteArray& sourceKey, const QByteArray& writtenKey, const QString& current, Apply apply,
                 bool button = false)
{
    rewrite(language, phrases, {holder->property(sourceKey).toString(), holder->property(writtenKey).toString()},
            current,
            [&](const QString& source, const QString& shown) {
                holder->setProperty(sourceKey, source);
                holder->setProperty(writtenKey, shown);
            },
            apply, button);
}

} // namespace

void WindowLanguage::widget(QWidget* w)
{
    if (!w)
        return;
    ++m_touched;
    static const QByteArray kSource("i18nOriginalText");
    static const QByteArray kWritten("i18nWrittenText");
    // What a widget says when pointed at, in the window's language too.
    if (!w->toolTip().isEmpty() || w->property("i18nOriginalToolTip").isValid())
        rewriteText(*this, m_phrases, w, "i18nOriginalToolTip", "i18nWrittenToolTip", w->toolTip(),
                    [w](const QString& t) { w->setToolTip(t); });
    // A menu's entries (a row's "Actions ▾", a button's choices), each remembered on its
    // action; a sub-menu is a menu of its own.
    if (auto* menu = qobject_cast<QMenu*>(w)) {
        for (QAction* action : menu->actions()) {
            if (action->isSeparator())
                continue;
            rewriteText(*this, m_phrases, action, kSource, kWritten, Phrasebook::fromButtonText(action->text()),
                        [action](const QString& t) { action->setText(Phrasebook::buttonText(t)); }, true);
            if (!action->toolTip().isEmpty() && action->toolTip() != QString(action->text()).remove(QLatin1Char('&')))
                rewriteText(*this, m_phrases, action, "i18nOriginalToolTip", "i18nWrittenToolTip", action->toolTip(),
                            [action](const QString& t) { action->setToolTip(t); });
            if (action->menu())
                widget(action->menu());
        }
        return;
    }
    if (auto* withMenu = qobject_cast<QPushButton*>(w); withMenu && withMenu->menu())
        widget(withMenu->menu());
    else if (auto* tool = qobject_cast<QToolButton*>(w); tool && tool->menu())
        widget(tool->menu());
    // A dialog's title ("Installment Agreement"); the main window sets its own.
    if (w->isWindow() && w != m_window && !w->windowTitle().isEmpty())
        rewriteText(*this, m_phrases, w, "i18nOriginalTitle", "i18nWrittenTitle", w->windowTitle(),
                    [w](const QString& t) { w->setWindowTitle(t); });
    // A label is left in the shared table's words; one that only names a state (a count
    // card's "Ready") says so with "i18nShownOnly" and is shown as a button would be.
    if (auto* label = qobject_cast<QLabel*>(w))
        rewriteText(*this, m_phrases, w, kSource, kWritten, label->text(), [label](const QString& t) { label->setText(t); },
                    label->property("i18nShownOnly").toBool());
    // Buttons are looked up by the text they show and written with their ampersands
    // doubled again, so "Shop & Invoice" stays a literal ampersand in either language.
    else if (auto* button = qobject_cast<QPushButton*>(w))
        rewriteText(*this, m_phrases, w, kSource, kWritten, Phrasebook::fromButtonText(button->text()),
                    [button](const QString& t) { button->setText(Phrasebook::buttonText(t)); }, true);
    // Check boxes, radio buttons and tool buttons alike.
    else if (auto* check = qobject_cast<QAbstractButton*>(w))
        rewriteText(*this, m_phrases, w, kSource, kWritten, Phrasebook::fromButtonText(check->text()),
                    [check](const QString& t) { check->setText(Phrasebook::buttonText(t)); });
    else if (auto* box = qobject_cast<QGroupBox*>(w))
        rewriteText(*this, m_phrases, w, kSource, kWritten, box->title(), [box](const QString& t) { box->setTitle(t); });

    // A figure's unit and a spin box's word for its lowest value.
    if (auto* spin = qobject_cast<QDoubleSpinBox*>(w)) {
        rewriteText(*this, m_phrases, w, "i18nOriginalSuffix", "i18nWrittenSuffix", spin->suffix(),
                    [spin](const QString& t) { spin->setSuffix(t); });
        rewriteText(*this, m_phrases, w, "i18nOriginalSpecial", "i18nWrittenSpecial", spin->specialValueText(),
                    [spin](const QString& t) { spin->setSpecialValueText(t); });
    } else if (auto* whole = qobject_cast<QSpinBox*>(w)) {
        rewriteText(*this, m_phrases, w, "i18nOriginalSuffix", "i18nWrittenSuffix", whole->suffix(),
                    [whole](const QString& t) { whole->setSuffix(t); });
        rewriteText(*this, m_phrases, w, "i18nOriginalSpecial", "i18nWrittenSpecial", whole->specialValueText(),
                    [whole](const QString& t) { whole->setSpecialValueText(t); });
    }
    if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        rewriteText(*this, m_phrases, w, "i18nOriginalPlaceholder", "i18nWrittenPlaceholder", edit->placeholderText(),
                    [edit](const QString& t) { edit->setPlaceholderText(t); });
    }
    // What an empty notes box asks for, as a line's placeholder.
    if (auto* notes = qobject_cast<QPlainTextEdit*>(w)) {
        rewriteText(*this, m_phrases, w, "i18nOriginalPlaceholder", "i18nWrittenPlaceholder", notes->placeholderText(),
                    [notes](const QString& t) { notes->setPlaceholderText(t); });
    } else if (auto* rich = qobject_cast<QTextEdit*>(w); rich && !rich->isReadOnly()) {
        rewriteText(*this, m_phrases, w, "i18nOriginalPlaceholder", "i18nWrittenPlaceholder", rich->placeholderText(),
                    [rich](const QString& t) { rich->setPlaceholderText(t); });
    }
    if (auto* combo = qobject_cast<QComboBox*>(w)) {
        // A drop-down filled again after its pass (accounts, categories read after the
        // page was built) is looked at again once the filling is done.
        if (m_bengali && combo->property("i18nItemsModel").value<QObject*>() != combo->model()) {
            combo->setProperty("i18nItemsModel", QVariant::fromValue<QObject*>(combo->model()));
            const auto again = [this, combo] {
                if (!m_bengali || combo->property("i18nItemsPending").toBool())
                    return;
                combo->setProperty("i18nItemsPending", true);
                QTimer::singleShot(0, combo, [this, combo] {
                    combo->setProperty("i18nItemsPending", false);
                    if (m_bengali)
                        widget(combo);
                });
            };
            connect(combo->model(), &QAbstractItemModel::rowsInserted, combo, again);
            connect(combo->model(), &QAbstractItemModel::modelReset, combo, again);
        }
        // What an empty choice says ("Select option"); never a stored value.
        rewriteText(*this, m_phrases, w, "i18nOriginalPlaceholder", "i18nWrittenPlaceholder", combo->placeholderText(),
                    [combo](const QString& t) { combo->setPlaceholderText(t); });
        // An entry that carries its key as data is compared by that key, never by what it
        // shows, so "All" or a state ("Ready", "Pending") may be shown in Bengali there as on
        // a filter chip.
        // The entries' sources and written texts are kept in two lists, entry by entry: a
        // property per entry would make each look-up walk all the others' (a drop-down of a
        // shop's employees holds hundreds).
        const bool keyed = ComboKeys::isKeyed(combo);
        QStringList sources = combo->property(kItemSources).toStringList();
        QStringList written = combo->property(kItemsWritten).toStringList();
        bool kept = false;
        for (int i = 0; i < combo->count(); ++i) {
            const bool shownOnly = keyed && buttonWords().contains(combo->itemData(i).toString());
            rewrite(*this, m_phrases, {sources.value(i), written.value(i)}, combo->itemText(i),
                    [&](const QString& source, const QString& text) {
                        keepAt(sources, written, i, source, text);
                        kept = true;
                    },
                    [combo, i](const QString& t) { combo->setItemText(i, t); }, shownOnly);
        }
        if (kept) {
            combo->setProperty(kItemSources, sources);
            combo->setProperty(kItemsWritten, written);
        }
        return;
    }
    // Tab captions are written like button texts: an ampersand marks a shortcut.
    if (auto* tabs = qobject_cast<QTabBar*>(w)) {
        for (int i = 0; i < tabs->count(); ++i) {
            rewriteText(*this, m_phrases, w, QByteArray("i18nTab_") + QByteArray::number(i),
                        QByteArray("i18nTabWritten_") + QByteArray::number(i),
                        Phrasebook::fromButtonText(tabs->tabText(i)),
                        [tabs, i](const QString& t) { tabs->setTabText(i, Phrasebook::buttonText(t)); });
        }
        return;
    }
    // A list that sets its captions again on each refresh (after the pass) is looked at
    // again then, once the change is done.
    if (auto* view = qobject_cast<QTableView*>(w); view && view->model() && m_bengali
        && view->property("i18nHeaderModel").value<QObject*>() != view->model()) {
        view->setProperty("i18nHeaderModel", QVariant::fromValue<QObject*>(view->model()));
        connect(view->model(), &QAbstractItemModel::headerDataChanged, view, [this, view] {
            if (!m_bengali || view->property("i18nHeaderPending").toBool())
                return;
            view->setProperty("i18nHeaderPending", true);
            QTimer::singleShot(0, view, [this, view] {
                view->setProperty("i18nHeaderPending", false);
                if (m_bengali)
                    widget(view);
            });
        });
    }
    // A table's column captions; its cells are records and stay as they are. A caption is
    // only shown, never stored, so a word such as "Select" is put into Bengali there as on a
    // button.
    if (auto* table = qobject_cast<QTableWidget*>(w)) {
        for (int c = 0; c < table->columnCount(); ++c) {
            QTableWidgetItem* head = table->horizontalHeaderItem(c);
            if (!head)
                continue;
            rewriteText(*this, m_phrases, w, QByteArray("i18nHeader_") + QByteArray::number(c),
                        QByteArray("i18nHeaderWritten_") + QByteArray::number(c), head->text(),
                        [head](const QString& t) { head->setText(t); }, true);
        }
        return;
    }
    // A view over a model of its own: the captions the model lets be set.
    if (auto* view = qobject_cast<QTableView*>(w); view && view->model()) {
        QAbstractItemModel* model = view->model();
        for (int c = 0; c < model->columnCount(); ++c) {
            rewriteText(*this, m_phrases, w, QByteArray("i18nHeader_") + QByteArray::number(c),
                        QByteArray("i18nHeaderWritten_") + QByteArray::number(c),
                        model->headerData(c, Qt::Horizontal).toString(),
                        [model, c](const QString& t) { model->setHeaderData(c, Qt::Horizontal, t); });
        }
        return;
    }
    if (auto* list = qobject_cast<QListWidget*>(w)) {
        if (!list->property(kNamesList).toBool())
            return;
        for (int row = 0; row < list->count(); ++row)
            sidebarItem(list->item(row), kNamesSourceRole, kNamesWrittenRole);
        return;
    }
    // A tree of a page's parts (the reports' sections and their reports) keeps its keys in
    // its items' data; only the names shown change.
    if (auto* names = qobject_cast<QTreeWidget*>(w)) {
        if (!names->property(kNamesList).toBool())
            return;
        QList<QTreeWidgetItem*> pending;
        for (int i = 0; i < names->topLevelItemCount(); ++i)
            pending << names->topLevelItem(i);
        while (!pending.isEmpty()) {
            QTreeWidgetItem* item = pending.takeLast();
            for (int i = 0; i < item->childCount(); ++i)
                pending << item->child(i);
            rewrite(*this, m_phrases,
                    {item->data(0, kNamesSourceRole).toString(), item->data(0, kNamesWrittenRole).toString()},
                    item->text(0),
                    [item](const QString& source, const QString& shown) {
                        item->setData(0, kNamesSourceRole, source);
                        item->setData(0, kNamesWrittenRole, shown);
                    },
                    [item](const QString& shown) { item->setText(0, shown); });
        }
        return;
    }
    if (w->metaObject()->indexOfProperty(kOwnTexts) >= 0) {
        const QStringList current = w->property(kOwnTexts).toStringList();
        QStringList sources = w->property("i18nTextsSource").toStringList();
        QStringList written = w->property("i18nTextsWritten").toStringList();
        QStringList shown = current;
        for (int i = 0; i < current.size(); ++i) {
            rewrite(*this, m_phrases, {sources.value(i), written.value(i)}, current.at(i),
                    [&](const QString& source, const QString& text) { keepAt(sources, written, i, source, text); },
                    [&](const QString& text) { shown[i] = text; });
        }
        w->setProperty("i18nTextsSource", sources);
        w->setProperty("i18nTextsWritten", written);
        if (shown != current)
            w->setProperty(kOwnTexts, shown);
    }
}

void WindowLanguage::tree(QWidget* root, const QWidget* skip)
{
    if (!root || root == skip)
        return;
    widget(root);
    const QObjectList& children = root->children();
    for (QObject* child : children) {
        if (child->isWidgetType())
            tree(static_cast<QWidget*>(child), skip);
    }
}

void WindowLanguage::sidebarItem(QListWidgetItem* item, int sourceRole, int writtenRole)
{
    rewrite(*this, m_phrases, {item->data(sourceRole).toString(), item->data(writtenRole).toString()}, item->text(),
            [item, sourceRole, writtenRole](const QString& source, const QString& shown) {
                item->setData(sourceRole, source);
                item->setData(writtenRole, shown);
            },
            [item](const QString& shown) { item->setText(shown); });
}

namespace {

// The window's own widgets and those of the dialogs its pages open, which are windows of
// their own below it.
bool belongsTo(const QWidget* window, const QWidget* w)
{
    for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
        if (p == window)
            return true;
    }
    return false;
}

} // namespace

bool WindowLanguage::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Polish && m_bengali && watched->isWidgetType()) {
        auto* w = static_cast<QWidget*>(watched);
        if (holdsText(w)) {
            if (belongsTo(m_window, w))
                widget(w);
            else
                // Measured before its page was put into the window (a part built when first
                // opened): looked at when first shown there.
                w->setProperty("i18nShownLater", true);
        }
    } else if (event->type() == QEvent::Show && m_bengali && watched->isWidgetType()) {
        auto* w = static_cast<QWidget*>(watched);
        // A menu is often filled again just before it opens (a row's actions): its entries
        // are looked at each time it is shown. One made without a parent is the program's too.
        if (auto* menu = qobject_cast<QMenu*>(w)) {
            widget(menu);
        } else if (w->property("i18nShownLater").toBool() && belongsTo(m_window, w)) {
            w->setProperty("i18nShownLater", QVariant());
            widget(w);
        }
    }
    return QObject::eventFilter(watched, event);
}
