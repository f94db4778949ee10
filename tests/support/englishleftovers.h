#pragma once

// English left on a screen shown in Bangla: a text the window would put into Bengali (the
// phrase table has it, whole or after its icon), or one of the table's templates filled in
// with figures ("3 overdue installment(s)") where it was built in English. Records (table
// cells, typed text) are the user's and not read. The window's own translation is passed
// in, so the check sees what the window would have written.

#include "ui/phrasebook.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTabBar>
#include <QTableView>
#include <QTextDocumentFragment>
#include <QWidget>

#include <algorithm>
#include <functional>

class EnglishLeftovers
{
public:
    using Translate = std::function<QString(const QString&)>;

    explicit EnglishLeftovers(Translate translate)
        : m_translate(std::move(translate))
    {
        static const QRegularExpression slot(QStringLiteral("%\\d"));
        static const QRegularExpression letter(QStringLiteral("[A-Za-z]{2}"));
        for (const Phrasebook::Row& row : Phrasebook::interfaceRows()) {
            if (!row.english.contains(slot))
                continue;
            QString pattern;
            const QStringList parts = row.english.split(slot);
            if (!letter.match(QString(row.english).remove(slot)).hasMatch())
                continue;
            for (int i = 0; i < parts.size(); ++i)
                pattern += (i ? QStringLiteral("(.+)") : QString()) + QRegularExpression::escape(parts.at(i));
            m_templates << QRegularExpression(QLatin1Char('^') + pattern + QLatin1Char('$'));
        }
    }

    bool english(const QString& shown) const
    {
        const QString text = shown.trimmed();
        static const QRegularExpression latin(QStringLiteral("[A-Za-z]"));
        if (!text.contains(latin))
            return false;
        if (m_translate(text) != text)
            return true;
        return std::any_of(m_templates.cbegin(), m_templates.cend(),
                           [&](const QRegularExpression& t) { return t.match(text).hasMatch(); });
    }

    // The texts a person reads on `root` and the widgets below it: captions, titles,
    // placeholders, a drop-down's shown choice, tab and column captions (and a dialog's own
    // title), each with where it was found.
    static QList<std::pair<QString, QString>> shownTexts(QWidget* root)
    {
        QList<std::pair<QString, QString>> out;
        const auto where = [](QWidget* w) {
            return QStringLiteral("%1 '%2'").arg(QString::fromLatin1(w->metaObject()->className()), w->objectName());
        };
        const auto add = [&](QWidget* w, const QString& text) { out.append({where(w), text}); };
        if (root->isWindow() && !root->windowTitle().isEmpty())
            add(root, root->windowTitle());
        for (QWidget* w : root->findChildren<QWidget*>()) {
            if (!w->isVisible() || w->visibleRegion().isEmpty())
                continue;
            if (auto* label = qobject_cast<QLabel*>(w)) {
                add(w, Qt::mightBeRichText(label->text()) ? QTextDocumentFragment::fromHtml(label->text()).toPlainText()
                                                          : label->text());
            } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
                add(w, Phrasebook::fromButtonText(button->text()));
            } else if (auto* box = qobject_cast<QGroupBox*>(w)) {
                add(w, box->title());
            } else if (auto* edit = qobject_cast<QLineEdit*>(w); edit && edit->text().isEmpty()) {
                add(w, edit->placeholderText());
            } else if (auto* combo = qobject_cast<QComboBox*>(w); combo && !combo->isEditable()) {
                add(w, combo->currentIndex() < 0 ? combo->placeholderText() : combo->currentText());
            } else if (auto* tabs = qobject_cast<QTabBar*>(w)) {
                for (int i = 0; i < tabs->count(); ++i)
                    add(w, Phrasebook::fromButtonText(tabs->tabText(i)));
            } else if (auto* view = qobject_cast<QTableView*>(w); view && view->model()) {
                for (int c = 0; c < view->model()->columnCount(); ++c) {
                    if (!view->isColumnHidden(c) && !view->horizontalHeader()->isHidden())
                        add(w, view->model()->headerData(c, Qt::Horizontal).toString());
                }
            }
        }
        return out;
    }

    QStringList problems(QWidget* root) const
    {
        QStringList found;
        for (const auto& [where, text] : shownTexts(root)) {
            if (english(text))
                found << QStringLiteral("%1: English \"%2\"").arg(where, text);
        }
        return found;
    }

private:
    Translate m_translate;
    QList<QRegularExpression> m_templates;
};
