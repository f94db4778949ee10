#pragma once

// A sweep of what a person reads on a screen in Bangla: every caption, title, placeholder,
// drop-down entry, tab, column caption, menu entry, tool tip, message and printed preview
// must be in Bengali script, a figure or date, a record (a name the shop typed), or one of
// the few words kept in English on purpose. And nothing is cut where it could have room:
// a caption, a button's text, a drop-down's choice, a column's caption, a figure in a list,
// a list that scrolls sideways, or a page or dialog wider than its window (what lies past the
// edge is not seen). Each offender is named with its place and its widget.

#include "ui/dialogs.h"
#include "ui/phrasebook.h"
#include "ui/scripteddialogs.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <QTableView>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>

namespace WindowSweep {

// Words kept in English on purpose, each for its reason.
inline const QStringList& keptWords()
{
    static const QStringList words{
        // The maker's and the program's names: brand words, never translated.
        QStringLiteral("Kestrova"),
        QStringLiteral("ORVANE"),
        // Printed on receipts as the shop's customers read it.
        QStringLiteral("Discount"),
        // The marks of a phone's or a bank's own numbers, read in Latin letters on the
        // device and the card.
        QStringLiteral("IMEI"),
        QStringLiteral("PIN"),
        // A file's kind as its name ends, so the user finds the file by it.
        QStringLiteral("PDF"),
        QStringLiteral("CSV"),
        QStringLiteral("PNG"),
        QStringLiteral("JPG"),
        QStringLiteral("JPEG"),
        // A product's stock-keeping code, printed on its label and read by the scanner
        // under that mark.
        QStringLiteral("SKU"),
        // The kitchen ticket's mark, printed on the ticket the cook holds.
        QStringLiteral("KOT"),
        // The mobile wallets' brand names, as their own apps and signs write them.
        QStringLiteral("bKash"),
        QStringLiteral("Nagad"),
        // Google's product, by its own name.
        QStringLiteral("Google Drive"),
        // The keys as their caps read.
        QStringLiteral("Enter"),
        QStringLiteral("Esc"),
        // The business account service's and the SMS gateway's own names, as their sign-in
        // page and bills write them.
        QStringLiteral("vEdizu"),
        QStringLiteral("BulkSMSBD"),
        // The shoe size systems and the largest clothing size, as they are printed on the
        // box, the shoe and the label.
        QStringLiteral("EU"),
        QStringLiteral("UK"),
        QStringLiteral("US"),
        QStringLiteral("XXL"),
        // The language menu names each language in its own script, so that a reader of
        // either finds theirs whatever language is in force.
        QStringLiteral("ENG"),
    };
    return words;
}

// A text the person reads, with where it was found.
struct Shown
{
    QString where;
    QString text;
};

inline QString widgetName(const QObject* w)
{
    const QString name = w->objectName();
    return QStringLiteral("%1%2").arg(QString::fromLatin1(w->metaObject()->className()),
                                       name.isEmpty() ? QString() : QStringLiteral(" '%1'").arg(name));
}

inline QString plain(const QString& text)
{
    return Qt::mightBeRichText(text) ? QTextDocumentFragment::fromHtml(text).toPlainText() : text;
}

// A figure, a date or a time as the shop writes them: digits (Latin or Bengali), the
// currency signs, separators and signs.
inline bool isFigure(const QString& text)
{
    static const QRegularExpression figure(
        QStringLiteral("^[\\s\\x{09F3}$+\\-−()\\d\\x{09E6}-\\x{09EF}.,:/%×x]*[\\d\\x{09E6}-\\x{09EF}][\\s\\x{09F3}$+\\-−()\\d\\x{09E6}-\\x{09EF}.,:/%]*"
                       "(\\s*(AM|PM|am|pm))?$"));
    return figure.match(text.trimmed()).hasMatch();
}

class Sweeper
{
public:
    explicit Sweeper(QStringList records)
        : m_records(std::move(records))
    {
        m_records.removeAll(QString());
        // The longest first, so a name inside a longer one is taken out whole.
        std::sort(m_records.begin(), m_records.end(),
                  [](const QString& a, const QString& b) { return a.size() > b.size(); });
    }

    // What is left of `text` in Latin words once the records, the kept words and the dates'
    // month names are taken out; empty when nothing is.
    QString foreignWords(const QString& shown) const
    {
        QString text = shown;
        // A file path or an address (the user's own folder, the shop's e-mail, a web site) is
        // written as it is typed.
        static const QRegularExpression path(
            QStringLiteral("(/[^\\s]+)+|[^\\s@]+@[^\\s@]+|\\b[a-z0-9-]+(\\.[a-z0-9-]+)*\\.(com|net|org|bd)\\b"));
        text.replace(path, QStringLiteral(" "));
        for (const QString& record : m_records)
            text.replace(record, QStringLiteral(" "), Qt::CaseInsensitive);
        for (const QString& word : keptWords())
            text.replace(QRegularExpression(QStringLiteral("\\b%1\\b").arg(word)), QStringLiteral(" "));
        static const QRegularExpression date(
            QStringLiteral("\\b\\d{1,2}[ \\-/](Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)[a-z]*[ \\-/,]+\\d{2,4}\\b"));
        text.replace(date, QStringLiteral(" "));
        static const QRegularExpression clock(QStringLiteral("\\d{1,2}:\\d{2}(:\\d{2})?\\s*(AM|PM|am|pm)\\b"));
        text.replace(clock, QStringLiteral(" "));
        // A document's or a party's number ("INV-00002", "CUS-D-00001") is a record too, and
        // a phone number's hint is its digits' places ("01XXXXXXXXX").
        static const QRegularExpression code(QStringLiteral("\\b[A-Z][A-Z0-9]*(-[A-Z0-9]+)*-\\d+\\b|\\b[A-Z]{2,}-(?=\\S)|\\b0?1?X{6,}\\b"));
        text.replace(code, QStringLiteral(" "));
        static const QRegularExpression word(QStringLiteral("[A-Za-z]{2,}"));
        QStringList found;
        auto it = word.globalMatch(text);
        while (it.hasNext())
            found << it.next().captured(0);
        found.removeDuplicates();
        return found.join(QLatin1Char(' '));
    }

    void english(const QString& where, const QString& text)
    {
        const QString shown = plain(text).trimmed();
        if (shown.isEmpty())
            return;
        const QString words = foreignWords(shown);
        if (words.isEmpty())
            return;
        const QString quoted = shown.size() > 90 ? shown.left(87) + QStringLiteral("...") : shown;
        add(where, QStringLiteral("English \"%1\" (%2)").arg(quoted, words));
    }

    void cut(const QString& where, const QString& what) { add(where, QStringLiteral("cut: ") + what); }

    // Everything on `root` and below it that is on show.
    void look(QWidget* root, const QString& place)
    {
        if (!root)
            return;
        if (root->isWindow())
            english(QStringLiteral("%1 › window title").arg(place), root->windowTitle());
        QList<QWidget*> widgets = root->findChildren<QWidget*>();
        widgets.prepend(root);
        for (QWidget* w : std::as_const(widgets)) {
            if (!w->isVisible() || w->width() <= 0 || w->height() <= 0)
                continue;
            lookAt(w, QStringLiteral("%1 › %2").arg(place, widgetName(w)));
        }
    }

    // A message box or question the screen asked for.
    void lookAt(const Dialogs::Request& request, const QString& place)
    {
        if (request.kind == Dialogs::Kind::Exec)
            return;
        const QString where = QStringLiteral("%1 › message \"%2\"").arg(place, request.title);
        english(where, request.title);
        english(where, request.text);
        for (const QString& item : request.items)
            english(where, item);
    }

    const QStringList& offenders() const { return m_offenders; }

private:
    void add(const QString& where, const QString& what)
    {
        const QString line = QStringLiteral("%1: %2").arg(where, what);
        if (m_seen.contains(line))
            return;
        m_seen.insert(line);
        m_offenders << line;
    }

    bool isRecord(const QString& text) const
    {
        const QString t = text.trimmed();
        return std::any_of(m_records.cbegin(), m_records.cend(),
                           [&](const QString& r) { return r.compare(t, Qt::CaseInsensitive) == 0; });
    }

    void lookMenu(QMenu* menu, const QString& where, int depth = 0)
    {
        if (!menu || depth > 3)
            return;
        for (QAction* action : menu->actions()) {
            if (action->isSeparator() || !action->isVisible())
                continue;
            english(where + QStringLiteral(" › menu"), Phrasebook::fromButtonText(action->text()));
            english(where + QStringLiteral(" › menu tool tip"),
                    action->toolTip() == QString(action->text()).remove(QLatin1Char('&')) ? QString() : action->toolTip());
            lookMenu(action->menu(), where, depth + 1);
        }
    }

    void lookAt(QWidget* w, const QString& where)
    {
        if (!w->toolTip().isEmpty())
            english(where + QStringLiteral(" › tool tip"), w->toolTip());
        if (auto* label = qobject_cast<QLabel*>(w)) {
            if (!label->pixmap().isNull() || label->movie())
                return;
            const QString text = plain(label->text());
            if (!isRecord(text))
                english(where, text);
            lookCut(label, where);
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            const QString text = Phrasebook::fromButtonText(button->text());
            if (!isRecord(text))
                english(where, text);
            if (auto* push = qobject_cast<QPushButton*>(w))
                lookMenu(push->menu(), where);
            if (auto* tool = qobject_cast<QToolButton*>(w))
                lookMenu(tool->menu(), where);
            lookCut(button, where);
        } else if (auto* box = qobject_cast<QGroupBox*>(w)) {
            english(where, box->title());
        } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            if (edit->text().isEmpty())
                english(where + QStringLiteral(" › placeholder"), edit->placeholderText());
            // A box the person cannot type in shows the program's words ("(Auto generated)")
            // or a record's.
            else if (edit->isReadOnly() && !qobject_cast<QComboBox*>(edit->parentWidget()) && !isRecord(edit->text()))
                english(where, edit->text());
            else if (isFigure(edit->text()) && !qobject_cast<QComboBox*>(edit->parentWidget())
                     && edit->fontMetrics().horizontalAdvance(edit->text()) + 8 > edit->width())
                cut(where, QStringLiteral("\"%1\" in a box %2 px wide").arg(edit->text()).arg(edit->width()));
        } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
            lookCombo(combo, where);
        } else if (auto* spin = qobject_cast<QAbstractSpinBox*>(w)) {
            english(where, spin->specialValueText());
            if (auto* dbl = qobject_cast<QDoubleSpinBox*>(w)) {
                english(where, dbl->prefix());
                english(where, dbl->suffix());
            } else if (auto* sp = qobject_cast<QSpinBox*>(w)) {
                english(where, sp->prefix());
                english(where, sp->suffix());
            }
        } else if (auto* tabs = qobject_cast<QTabBar*>(w)) {
            for (int i = 0; i < tabs->count(); ++i) {
                if (!tabs->isTabVisible(i))
                    continue;
                english(where + QStringLiteral(" › tab"), Phrasebook::fromButtonText(tabs->tabText(i)));
                english(where + QStringLiteral(" › tab tool tip"), tabs->tabToolTip(i));
            }
        } else if (auto* tree = qobject_cast<QTreeWidget*>(w)) {
            if (!tree->isHeaderHidden()) {
                for (int c = 0; c < tree->columnCount(); ++c)
                    english(where + QStringLiteral(" › column"), tree->headerItem()->text(c));
            }
            for (int i = 0; i < tree->topLevelItemCount(); ++i) {
                QTreeWidgetItem* top = tree->topLevelItem(i);
                if (top->isHidden())
                    continue;
                if (!isRecord(top->text(0)))
                    english(where + QStringLiteral(" › entry"), top->text(0));
                for (int k = 0; k < top->childCount(); ++k) {
                    if (!top->child(k)->isHidden() && !isRecord(top->child(k)->text(0)))
                        english(where + QStringLiteral(" › entry"), top->child(k)->text(0));
                }
            }
        } else if (auto* list = qobject_cast<QListWidget*>(w)) {
            // A list of a page's sections (or of records, which are left out).
            for (int i = 0; i < list->count(); ++i) {
                if (!list->item(i)->isHidden() && !isRecord(list->item(i)->text()))
                    english(where + QStringLiteral(" › entry"), list->item(i)->text());
            }
        } else if (auto* view = qobject_cast<QTableView*>(w)) {
            lookTable(view, where);
        } else if (auto* text = qobject_cast<QTextEdit*>(w); text && text->isReadOnly()) {
            english(where + QStringLiteral(" › printed"), text->toPlainText());
        } else if (auto* notes = qobject_cast<QTextEdit*>(w); notes && notes->toPlainText().isEmpty()) {
            english(where + QStringLiteral(" › placeholder"), notes->placeholderText());
        } else if (auto* plain = qobject_cast<QPlainTextEdit*>(w); plain && plain->toPlainText().isEmpty()) {
            english(where + QStringLiteral(" › placeholder"), plain->placeholderText());
        } else if (auto* area = qobject_cast<QScrollArea*>(w)) {
            lookSideways(area, where);
        }
    }

    // A page (or a part of one) that fits its width in English scrolls sideways where its
    // longer Bengali captions make a row wider than the window: what lies past the edge is
    // cut off for anyone who does not scroll.
    void lookSideways(QScrollArea* area, const QString& where)
    {
        QScrollBar* bar = area->horizontalScrollBar();
        if (!area->widgetResizable() || !area->widget() || !bar->isVisible() || bar->maximum() <= 0)
            return;
        cut(where, QStringLiteral("scrolls sideways by %1 px (its content needs %2 px, has %3)")
                       .arg(bar->maximum())
                       .arg(area->widget()->minimumSizeHint().width())
                       .arg(area->viewport()->width()));
    }

    void lookCombo(QComboBox* combo, const QString& where)
    {
        if (combo->isEditable()) {
            if (combo->currentText().isEmpty() && combo->lineEdit())
                english(where + QStringLiteral(" › placeholder"), combo->lineEdit()->placeholderText());
        } else if (combo->currentIndex() < 0) {
            english(where + QStringLiteral(" › placeholder"), combo->placeholderText());
        }
        for (int i = 0; i < combo->count() && i < 60; ++i) {
            const QString item = combo->itemText(i);
            if (!isRecord(item))
                english(where + QStringLiteral(" › entry"), item);
        }
        const QString current = combo->currentText();
        if (current.isEmpty())
            return;
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.editable = combo->isEditable();
        option.frame = combo->hasFrame();
        option.currentText = current;
        const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
        const int needed = combo->fontMetrics().horizontalAdvance(current) + (combo->itemIcon(combo->currentIndex()).isNull() ? 0 : combo->iconSize().width() + 4);
        if (needed > field.width() + 2)
            cut(where, QStringLiteral("choice \"%1\" needs %2 px, has %3").arg(current).arg(needed).arg(field.width()));
    }

    void lookCut(QLabel* label, const QString& where)
    {
        const QString text = plain(label->text());
        if (text.trimmed().isEmpty())
            return;
        if (label->wordWrap()) {
            const int needed = label->heightForWidth(label->width());
            if (needed > label->height() + 2)
                cut(where, QStringLiteral("\"%1\" needs %2 px high, has %3").arg(text.left(60)).arg(needed).arg(label->height()));
            return;
        }
        const int room = label->contentsRect().width() - 2 * label->margin() - 2 * std::max(0, label->indent());
        int needed = 0;
        for (const QString& line : text.split(QLatin1Char('\n')))
            needed = std::max(needed, label->fontMetrics().horizontalAdvance(line));
        if (needed > room + 1)
            cut(where, QStringLiteral("\"%1\" needs %2 px, has %3").arg(text.left(60)).arg(needed).arg(room));
        else if (text.endsWith(QChar(0x2026)) && isFigure(label->toolTip()))
            cut(where, QStringLiteral("figure \"%1\" shown as \"%2\"").arg(label->toolTip(), text));
    }

    void lookCut(QAbstractButton* button, const QString& where)
    {
        const QString text = Phrasebook::fromButtonText(button->text());
        if (text.trimmed().isEmpty())
            return;
        int needed = 0;
        for (const QString& line : text.split(QLatin1Char('\n')))
            needed = std::max(needed, button->fontMetrics().horizontalAdvance(line));
        if (!button->icon().isNull())
            needed += button->iconSize().width() + 4;
        int room = button->width() - 8;
        if (qobject_cast<QAbstractButton*>(button) && (button->isCheckable() && !qobject_cast<QPushButton*>(button)))
            room -= 20;  // a check box's or radio button's mark
        if (needed > room + 1)
            cut(where, QStringLiteral("button \"%1\" needs %2 px, has %3").arg(text).arg(needed).arg(room));
    }

    void lookTable(QTableView* view, const QString& where)
    {
        QAbstractItemModel* model = view->model();
        if (!model)
            return;
        QHeaderView* header = view->horizontalHeader();
        const QFontMetrics headerMetrics(header->font());
        for (int c = 0; c < model->columnCount(); ++c) {
            if (view->isColumnHidden(c) || header->isHidden())
                continue;
            const QString caption = model->headerData(c, Qt::Horizontal).toString();
            english(where + QStringLiteral(" › column"), caption);
            const int needed = headerMetrics.horizontalAdvance(caption) + 8;
            if (!caption.trimmed().isEmpty() && needed > header->sectionSize(c) + 1 && header->sectionSize(c) > 0)
                cut(where, QStringLiteral("column caption \"%1\" needs %2 px, has %3").arg(caption).arg(needed).arg(header->sectionSize(c)));
        }
        // The figures of the rows on show, whole.
        const QFontMetrics cells(view->font());
        const int rows = std::min(model->rowCount(), 30);
        for (int r = 0; r < rows; ++r) {
            if (view->isRowHidden(r))
                continue;
            for (int c = 0; c < model->columnCount(); ++c) {
                if (view->isColumnHidden(c) || view->columnSpan(r, c) > 1)
                    continue;
                const QModelIndex index = model->index(r, c);
                const QString text = index.data(Qt::DisplayRole).toString();
                if (text.isEmpty() || !isFigure(text))
                    continue;
                QFont font = view->font();
                if (const QVariant f = index.data(Qt::FontRole); f.isValid())
                    font = f.value<QFont>();
                const int needed = QFontMetrics(font).horizontalAdvance(text) + 10;
                const int has = view->columnWidth(c);
                if (needed > has + 1)
                    cut(where, QStringLiteral("figure \"%1\" (column \"%2\") needs %3 px, has %4")
                                   .arg(text, model->headerData(c, Qt::Horizontal).toString())
                                   .arg(needed)
                                   .arg(has));
            }
        }
        // A list that scrolls sideways is cut when its columns could have shared the room: each
        // at its least (its caption whole, the figures on show whole) would fit. A month's grid
        // of days has more columns than any screen of this size holds, whatever the sizing.
        if (view->horizontalScrollBar()->isVisible() && view->horizontalScrollBar()->maximum() > 0) {
            int least = 0;
            for (int c = 0; c < model->columnCount(); ++c) {
                if (view->isColumnHidden(c))
                    continue;
                int column = header->isHidden() ? 0 : headerMetrics.horizontalAdvance(model->headerData(c, Qt::Horizontal).toString()) + 8;
                for (int r = 0; r < rows; ++r) {
                    if (view->isRowHidden(r))
                        continue;
                    const QString text = model->index(r, c).data(Qt::DisplayRole).toString();
                    if (!text.isEmpty() && isFigure(text))
                        column = std::max(column, cells.horizontalAdvance(text) + 10);
                }
                if (QWidget* cell = rows > 0 ? view->indexWidget(model->index(0, c)) : nullptr)
                    column = std::max(column, cell->minimumSizeHint().width());
                least += std::max(column, 24);
            }
            if (least <= view->viewport()->width())
                cut(where, QStringLiteral("the list scrolls sideways by %1 px where its columns would fit (%2 px of %3)")
                               .arg(view->horizontalScrollBar()->maximum())
                               .arg(least)
                               .arg(view->viewport()->width()));
        }
    }

    QStringList m_records;
    QStringList m_offenders;
    QSet<QString> m_seen;
};

} // namespace WindowSweep
