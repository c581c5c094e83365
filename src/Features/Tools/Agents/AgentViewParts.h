#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <string>

class QButtonGroup;
class QFont;
class QVBoxLayout;
class QWidget;

namespace quillmar {

class TextLabel;
enum class TextStyle;

/// Small builders the usage window's pane, sections and charts share.
namespace AgentViewParts {

/// Separates the parts of a subtitle.
inline const QString kAgentDot = QStringLiteral(" \u00B7 ");

inline QString fromStd(const std::string& s) { return QString::fromStdString(s); }

/// A bare widget with a vertical layout of `spacing` and no margins, handed out in `out`.
QWidget* makeColumn(QWidget* parent, int spacing, QVBoxLayout** out = nullptr);
TextLabel* makeLabel(const QString& t, const QFont& font, TextStyle style, QWidget* parent = nullptr);

/// A small segmented control: checkable buttons in a rounded track.
QWidget* makeSegmented(const QStringList& labels, int current, const QString& name,
                       std::function<void(int)> chosen, QButtonGroup** groupOut = nullptr);

}  // namespace AgentViewParts

}  // namespace quillmar
