#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

#include <functional>

class QFrame;
class QLabel;
class QLayout;
class QLineEdit;
class QPainter;
class QPushButton;
class QScrollArea;
class QWidget;

// The small pieces the sign-in form draws and shares: its icons (drawn, no image files),
// the show/hide button of password fields, the scroll page around each page, the status
// line style and the field style of both cards.
namespace LoginFormKit {

void applyStatusStyle(QLabel* label, const QString& color, const QString& weight);
QIcon drawIcon(int size, const std::function<void(QPainter&, qreal)>& paint);
QIcon userIcon();
QIcon lockIcon();
QIcon eyeIcon(bool slashed, const QColor& color);
QIcon googleMark(int size);
// The drawn down-chevron of the setup card's combo boxes (see StyleImages).
QString chevronImagePath();
QPushButton* attachPasswordToggle(QLineEdit* edit);
QScrollArea* makeScrollPage(QWidget* page);
QString sharedFieldCss();
// A white card of fixed width with the form's soft coloured shadow, and the logo row that
// opens both cards.
QFrame* makeCard(QWidget* parent, const QString& objectName, int width, const QColor& shadow);
QLayout* makeLogoRow(QWidget* card);

// Status colours and weights of the status lines.
inline const char* kNeutral = "#6b7280";
inline const char* kGoogleWait = "#2563eb";
inline const char* kProgress = "#1d4ed8";
inline const char* kError = "#dc2626";

} // namespace LoginFormKit
