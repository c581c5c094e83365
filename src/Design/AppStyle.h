#pragma once

#include <QPalette>
#include <QProxyStyle>
#include <QString>

class QApplication;

namespace quillmar {

/// The one look of everything Qt draws by default (menus, scroll bars, combo
/// boxes, push buttons, line edits, tool tips, message boxes), made from the
/// Theme's colours, corners and fonts. Installed once at start-up; it follows
/// every later appearance change by itself.
class AppStyle : public QProxyStyle {
    Q_OBJECT
public:
    AppStyle();

    /// Sets the style, palette and style sheet on `app` and keeps them in step
    /// with Theme's appearance.
    static void install(QApplication& app);
    /// Whether install() ran.
    static bool installed();

    /// The application palette of one appearance: window, base, text, button and
    /// highlight roles from the Theme's tokens.
    static QPalette palette(bool dark);
    /// The application style sheet of one appearance.
    static QString styleSheet(bool dark);

    /// Alert icons are the design's own symbols, not the stock pictures.
    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;
    void polish(QWidget* widget) override;
    /// Menu, sort and branch arrows are the design's chevrons in the secondary
    /// ink, not the stock triangles.
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    using QProxyStyle::polish;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;
};

}  // namespace quillmar
