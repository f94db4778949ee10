#pragma once

#include <QFrame>
#include <QMargins>
#include <QString>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class QWidget;

// The look shared by every sub-page of the Backup & Restore page: palette, widget factories
// and the in-page toast. Each factory returns a new parentless widget or layout; the caller's
// layout takes ownership.
namespace BackupKit {

namespace Theme {
inline const QString Primary = QStringLiteral("#2563eb");
inline const QString PrimaryDark = QStringLiteral("#1d4ed8");
inline const QString PrimarySoft = QStringLiteral("#eff6ff");
inline const QString Accent = QStringLiteral("#7c3aed");
inline const QString AccentSoft = QStringLiteral("#f5f3ff");
inline const QString Success = QStringLiteral("#10b981");
inline const QString SuccessSoft = QStringLiteral("#ecfdf5");
inline const QString Warning = QStringLiteral("#f59e0b");
inline const QString WarningSoft = QStringLiteral("#fffbeb");
inline const QString Info = QStringLiteral("#06b6d4");
inline const QString InfoSoft = QStringLiteral("#ecfeff");
inline const QString Bg = QStringLiteral("#f8fafc");
inline const QString Surface = QStringLiteral("#ffffff");
inline const QString SurfaceAlt = QStringLiteral("#f1f5f9");
inline const QString Border = QStringLiteral("#e2e8f0");
inline const QString TextPrimary = QStringLiteral("#0f172a");
inline const QString TextSecondary = QStringLiteral("#64748b");
inline const QString TextMuted = QStringLiteral("#94a3b8");
inline const QString Danger = QStringLiteral("#ef4444");
inline const QString DangerSoft = QStringLiteral("#fef2f2");
} // namespace Theme

// Contents margins of the main layout of every sub-page.
inline const QMargins kPageMargins(2, 2, 14, 14);

// A short notification at the top centre of its parent. Clicks pass through it; several
// toasts in a row lie on top of each other, the newest uppermost.
class Toast : public QFrame
{
    Q_OBJECT

public:
    enum Type { Success = 0, Warning = 1, Error = 2, Info = 3 };

    Toast(QWidget* parent, Type type, const QString& msg);
    ~Toast() override;

    // Does nothing without a parent; otherwise shows a toast for durationMs.
    static void show(QWidget* parent, Type type, const QString& msg, int durationMs);
    void play(int durationMs);
};

QWidget* makeBadge(const QString& text, const QString& bg, const QString& fg, const QString& border);
QWidget* makeBadgeByStatus(const QString& status, bool verified);
QWidget* makeEmptyState(const QString& icon, const QString& title, const QString& desc);
// The makers below take the widget their result goes into, when it is known: a part made
// in place is styled once, not once alone and again when it is put in.
QFrame* makeCard();
QWidget* sectionHeader(const QString& icon, const QString& text, const QString& color,
                       const QString& subtitle, QWidget* parent = nullptr);
QFrame* makeSection(QVBoxLayout** contentOut, const QString& icon, const QString& title,
                    const QString& subtitle, const QString& color, QWidget* parent = nullptr);
// A rich-text note: only for the program's own fixed texts, never for data.
QLabel* noteLabel(const QString& text, const QString& bg, const QString& fg, const QString& border,
                  QWidget* parent = nullptr);
QVBoxLayout* fieldBlock(const QString& label, QWidget* w);
QFrame* makeProgressCard(const QString& name, QWidget* parent = nullptr);
QScrollArea* wrapPage(QWidget* inner, QWidget* parent = nullptr);
QPushButton* makeBtn(const QString& text, const QString& color, bool outline, int minWidth,
                     QWidget* parent = nullptr);
void compactFields(QWidget* root);
QString checkIndicatorCss();
QString checkStyle();
// `color` lightened or darkened with the toolkit's factor, as a "#rrggbb" name.
QString lighter(const QString& color, int factor);
QString darker(const QString& color, int factor);

} // namespace BackupKit
