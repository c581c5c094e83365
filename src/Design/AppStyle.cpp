#include "Design/AppStyle.h"

#include "Design/ColumnWindow.h"
#include "Design/Symbols.h"
#include "Design/Theme.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QStyleFactory>
#include <QStyleOption>
#include <QToolTip>
#include <algorithm>
#include <memory>
#include <utility>

using namespace Qt::StringLiterals;

namespace quillmar {
namespace {

bool s_installed = false;

/// A colour as a style-sheet value, alpha included.
QString css(const QColor& c) {
    return u"rgba(%1, %2, %3, %4)"_s.arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF(), 0, 'f', 3);
}

/// Menus, pop-up lists and tool tips: one step lighter than the window in the
/// dark appearance, near-white in the light one.
QColor popupColor(bool dark) { return dark ? QColor(44, 44, 47) : QColor(252, 252, 253); }

QColor over(const QColor& base, const QColor& top) {
    const double a = top.alphaF();
    return QColor::fromRgbF(base.redF() * (1 - a) + top.redF() * a,
                            base.greenF() * (1 - a) + top.greenF() * a,
                            base.blueF() * (1 - a) + top.blueF() * a);
}

void apply(QApplication& app, bool dark) {
    const QPalette palette = AppStyle::palette(dark);
    app.setPalette(palette);
    // Stock widgets use the design's text face at the platform's size.
    if (!Theme::textFamily().isEmpty()) {
        QFont font = QApplication::font();
        font.setFamily(Theme::textFamily());
        app.setFont(font);
    }
    QToolTip::setPalette(palette);
    app.setStyleSheet(AppStyle::styleSheet(dark));
}

/// Paints the design's chevron over a pop-up button once the button has painted itself.
/// The style sheet gives the drop-down a shape of its own, and a styled drop-down draws its
/// arrow only from an image, so without this the button reads as a text field.
class PopUpArrow : public QObject {
public:
    static PopUpArrow& shared() {
        static PopUpArrow s_arrow;
        return s_arrow;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint || m_painting) return false;
        auto* combo = qobject_cast<QComboBox*>(watched);
        if (!combo) return false;
        m_painting = true;
        QCoreApplication::sendEvent(combo, event);
        m_painting = false;
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.editable = combo->isEditable();
        const QRect arrow =
            combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, combo);
        if (arrow.isEmpty()) return true;
        const bool dark = Theme::isDark();
        const QColor ink = Theme::primary(dark, combo->isEnabled() ? 0.5 : 0.26);
        QPainter painter(combo);
        painter.setRenderHint(QPainter::Antialiasing);
        Symbols::paint(painter, QRectF(arrow).translated(-3, 0), u"chevron.down"_s, ink, 12);
        return true;
    }

private:
    bool m_painting = false;
};

}  // namespace

AppStyle::AppStyle() : QProxyStyle(QStyleFactory::create(u"Fusion"_s)) {}

bool AppStyle::installed() { return s_installed; }

void AppStyle::install(QApplication& app) {
    if (s_installed) return;
    s_installed = true;
    // Read the platform's own palette before ours replaces it.
    Theme::setPlatformPalette(QGuiApplication::palette());
    app.setStyle(new AppStyle);
    auto lastDark = std::make_shared<bool>(Theme::isDark());
    apply(app, *lastDark);
    QObject::connect(&Theme::notifier(), &ThemeNotifier::appearanceChanged, &app, [&app, lastDark] {
        // Our own palette change announces itself too: act on real switches only.
        const bool dark = Theme::isDark();
        if (dark == *lastDark) return;
        *lastDark = dark;
        apply(app, dark);
    });
}

QPalette AppStyle::palette(bool dark) {
    const QColor window = WindowTone::pane(dark);
    const QColor text = over(window, Theme::primary(dark, 0.85));
    const QColor secondary = over(window, Theme::primary(dark, 0.5));
    const QColor disabled = over(window, Theme::primary(dark, 0.26));
    const QColor field = dark ? QColor(40, 40, 43) : QColor(255, 255, 255);
    const QColor button = over(window, Theme::primary(dark, 0.06));
    QPalette p;
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool off = g == QPalette::Disabled;
        p.setColor(g, QPalette::Window, window);
        p.setColor(g, QPalette::WindowText, off ? disabled : text);
        p.setColor(g, QPalette::Base, field);
        p.setColor(g, QPalette::AlternateBase, over(field, Theme::primary(dark, 0.03)));
        p.setColor(g, QPalette::Text, off ? disabled : text);
        p.setColor(g, QPalette::PlaceholderText, disabled);
        p.setColor(g, QPalette::Button, button);
        p.setColor(g, QPalette::ButtonText, off ? disabled : text);
        p.setColor(g, QPalette::BrightText, Theme::onAccent(dark));
        p.setColor(g, QPalette::Highlight, Theme::accent(dark));
        p.setColor(g, QPalette::HighlightedText, Theme::onAccent(dark));
        p.setColor(g, QPalette::ToolTipBase, popupColor(dark));
        p.setColor(g, QPalette::ToolTipText, text);
        p.setColor(g, QPalette::Link, off ? disabled : Theme::link(dark));
        p.setColor(g, QPalette::LinkVisited, secondary);
        p.setColor(g, QPalette::Light, over(window, Theme::primary(!dark, 0.3)));
        p.setColor(g, QPalette::Midlight, over(window, Theme::primary(dark, 0.04)));
        p.setColor(g, QPalette::Mid, over(window, Theme::primary(dark, 0.14)));
        p.setColor(g, QPalette::Dark, over(window, Theme::primary(dark, 0.2)));
        p.setColor(g, QPalette::Shadow, QColor(0, 0, 0, dark ? 160 : 60));
    }
    return p;
}

QString AppStyle::styleSheet(bool dark) {
    const QColor text = Theme::primary(dark, 0.85);
    const QColor tertiary = Theme::primary(dark, 0.3);
    const QColor field = dark ? QColor(40, 40, 43) : QColor(255, 255, 255);
    // Opaque: a rounded border is drawn as edges and corners that overlap by a pixel, and a
    // see-through colour shows each overlap as a darker speck (plain to see at 2x).
    const QColor border = over(field, Theme::primary(dark, dark ? 0.16 : 0.12));
    const QColor fill = Theme::primary(dark, 0.06);
    const QColor hover = Theme::primary(dark, 0.10);
    const QColor pressed = Theme::primary(dark, 0.14);
    const QColor popup = popupColor(dark);
    const QColor accent = Theme::accent(dark);
    const QColor onAccent = Theme::onAccent(dark);
    // The focus ring: the accent, half strength, as a field's own border is drawn; on a button
    // filled with the accent a light ring of its own (the accent's would not show).
    const QColor focus = over(field, QColor(accent.red(), accent.green(), accent.blue(), 140));
    const QColor focusOnAccent = over(accent, QColor(onAccent.red(), onAccent.green(), onAccent.blue(), 150));
    const QColor thumb = Theme::primary(dark, dark ? 0.30 : 0.26);
    const QColor thumbHover = Theme::primary(dark, dark ? 0.45 : 0.40);
    const QColor separator = Theme::primary(dark, 0.10);

    QString s =
        uR"(
QMenu { background: %POPUP%; border: 1px solid %BORDER%; border-radius: 8px; padding: 5px; color: %TEXT%; font-size: 13px; }
QMenu::item { padding: 4px 22px 4px 12px; border-radius: 5px; background: transparent; }
QMenu::item:selected { background: %ACCENT%; color: %ONACCENT%; }
QMenu::item:disabled { color: %TERTIARY%; }
QMenu::separator { height: 1px; background: %SEPARATOR%; margin: 5px 8px; }
QMenu::icon { padding-left: 8px; }
QMenu::indicator { width: 14px; height: 14px; padding-left: 6px; }

QToolTip { background: %POPUP%; color: %TEXT%; border: 1px solid %BORDER%; border-radius: 6px; padding: 4px 7px; font-size: 12px; }

QScrollBar:vertical { background: transparent; width: 11px; margin: 2px 2px 2px 2px; border: none; }
QScrollBar:horizontal { background: transparent; height: 11px; margin: 2px 2px 2px 2px; border: none; }
QScrollBar::handle:vertical { background: %THUMB%; border-radius: 3px; min-height: 28px; margin: 0 1px; }
QScrollBar::handle:horizontal { background: %THUMB%; border-radius: 3px; min-width: 28px; margin: 1px 0; }
QScrollBar::handle:hover, QScrollBar::handle:pressed { background: %THUMBHOVER%; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; background: none; }
QScrollBar::add-page, QScrollBar::sub-page { background: none; }
QAbstractScrollArea::corner { background: transparent; border: none; }

QPushButton { background: %FILL%; color: %TEXT%; border: 1px solid %BORDER%; border-radius: 6px; padding: 4px 14px; min-height: 18px; }
QPushButton:hover { background: %HOVER%; }
QPushButton:pressed { background: %PRESSED%; }
QPushButton:default { background: %ACCENT%; color: %ONACCENT%; border-color: %ACCENT%; }
QPushButton:disabled { color: %TERTIARY%; }
QPushButton:default:disabled { background: %FILL%; color: %TERTIARY%; border-color: %BORDER%; }
QPushButton:flat { background: transparent; border: none; }
QPushButton:flat:hover { background: %FILL%; }
QPushButton::menu-indicator { subcontrol-origin: padding; subcontrol-position: center right; width: 9px; height: 9px; right: 3px; }
QPushButton:focus, QComboBox:focus, QToolButton[popUpButton="true"]:focus { border: 1px solid %FOCUS%; }
QPushButton:default:focus { border: 2px solid %FOCUSONACCENT%; padding: 3px 13px; }
QPushButton:flat:focus { border: 1px solid %FOCUS%; padding: 3px 13px; }

QToolButton { background: transparent; color: %TEXT%; border: none; border-radius: 6px; padding: 3px; }
QToolButton[popupMode="1"], QToolButton[popupMode="2"] { padding-right: 16px; }
QToolButton::menu-indicator { subcontrol-origin: padding; subcontrol-position: center right; width: 12px; right: 2px; }
QToolButton::menu-button { border: none; width: 14px; }
QToolButton:hover { background: %FILL%; }
QToolButton:pressed { background: %PRESSED%; }
QToolButton:focus { border: 1px solid %FOCUS%; padding: 2px; }
QToolButton[popupMode="1"]:focus, QToolButton[popupMode="2"]:focus { padding-right: 15px; }
QToolButton[popUpButton="true"] { background: %FIELD%; color: %TEXT%; border: 1px solid %BORDER%; border-radius: 6px; padding: 3px 24px 3px 9px; min-height: 18px; }
QToolButton[popUpButton="true"]:hover { background: %FIELD%; border-color: %THUMB%; }
QToolButton[popUpButton="true"]:pressed { background: %ALTFIELD%; }
QToolButton[popUpButton="true"]:focus { padding: 3px 24px 3px 9px; }
QToolButton[popUpButton="true"]:disabled { color: %TERTIARY%; }
QToolButton[popUpButton="true"]::menu-indicator { subcontrol-origin: padding; subcontrol-position: center right; width: 12px; right: 7px; }

QComboBox { background: %FIELD%; color: %TEXT%; border: 1px solid %BORDER%; border-radius: 6px; padding: 3px 24px 3px 9px; min-height: 18px; }
QComboBox:hover { border-color: %THUMB%; }
QComboBox:disabled { color: %TERTIARY%; }
QComboBox::drop-down { border: none; width: 20px; subcontrol-origin: padding; subcontrol-position: center right; }
QComboBox::down-arrow { width: 10px; height: 10px; }
QComboBox QAbstractItemView { background: %POPUP%; color: %TEXT%; border: 1px solid %BORDER%; padding: 4px; outline: 0;
  selection-background-color: %ACCENT%; selection-color: %ONACCENT%; }
QComboBox QAbstractItemView::item { min-height: 22px; padding: 0 6px; border-radius: 5px; }
QComboBox QAbstractItemView::item:selected, QComboBox QAbstractItemView::item:hover { background: %ACCENT%; color: %ONACCENT%; }

QTreeView, QTableView { background: %FIELD%; alternate-background-color: %ALTFIELD%; color: %TEXT%; border: 1px solid %BORDER%;
  border-radius: 6px; outline: 0; selection-background-color: %ACCENT%; selection-color: %ONACCENT%; }
QTreeView::item { min-height: 20px; padding: 1px 2px; }
QTreeView::item:selected, QTableView::item:selected { background: %ACCENT%; color: %ONACCENT%; }
QHeaderView { background: transparent; border: none; }
QHeaderView::section { background: %FIELD%; color: %SECONDARY%; border: none; border-bottom: 1px solid %SEPARATOR%;
  padding: 3px 6px; font-weight: 600; }
QHeaderView::section:horizontal:first { border-top-left-radius: 6px; }
QHeaderView::section:horizontal:last { border-top-right-radius: 6px; }

QLineEdit, QSpinBox, QDoubleSpinBox, QPlainTextEdit, QTextEdit { background: %FIELD%; color: %TEXT%; border: 1px solid %BORDER%; border-radius: 6px;
  padding: 3px 6px; selection-background-color: %ACCENT%; selection-color: %ONACCENT%; }
QLineEdit:focus, QSpinBox:focus, QDoubleSpinBox:focus, QPlainTextEdit:focus, QTextEdit:focus { border: 1px solid %ACCENT%; }
QLineEdit:disabled { color: %TERTIARY%; }
QLineEdit[frame="false"], QLineEdit[frame="false"]:focus { background: transparent; border: none; padding: 0; }

QSlider:horizontal { min-height: 20px; }
QSlider::groove:horizontal { height: 4px; border-radius: 2px; background: %TRACK%; }
QSlider::sub-page:horizontal { height: 4px; border-radius: 2px; background: %ACCENT%; }
QSlider::sub-page:horizontal:disabled { background: %TERTIARY%; }
QSlider::handle:horizontal { background: %KNOB%; border: 1px solid %BORDER%; width: 16px; height: 16px; margin: -7px 0; border-radius: 9px; }

QProgressBar { background: %TRACK%; border: none; border-radius: 3px; min-height: 6px; max-height: 6px; }
QProgressBar::chunk { background: %ACCENT%; border-radius: 3px; }

QFrame[frameShape="4"] { background: %SEPARATOR%; border: none; min-height: 1px; max-height: 1px; }
QFrame[frameShape="5"] { background: %SEPARATOR%; border: none; min-width: 1px; max-width: 1px; }

QSplitter::handle { background: transparent; }
QSplitter::handle:horizontal { border-left: 1px solid %SEPARATOR%; width: 5px; }
QSplitter::handle:vertical { border-top: 1px solid %SEPARATOR%; height: 5px; }

QMessageBox, QDialog { background: %WINDOW%; }
QMessageBox QLabel { color: %TEXT%; }
)"_s;
    const std::pair<const char*, QColor> tokens[] = {
        {"%POPUP%", popup},
        {"%BORDER%", border},
        {"%TEXT%", text},
        {"%ACCENT%", accent},
        {"%FOCUSONACCENT%", focusOnAccent},
        {"%FOCUS%", focus},
        {"%ONACCENT%", onAccent},
        {"%TERTIARY%", tertiary},
        {"%SEPARATOR%", separator},
        {"%THUMB%", thumb},
        {"%THUMBHOVER%", thumbHover},
        {"%FILL%", fill},
        {"%HOVER%", hover},
        {"%PRESSED%", pressed},
        {"%FIELD%", field},
        {"%ALTFIELD%", over(field, Theme::primary(dark, 0.03))},
        {"%SECONDARY%", Theme::primary(dark, 0.5)},
        {"%WINDOW%", WindowTone::pane(dark)},
        {"%TRACK%", Theme::primary(dark, dark ? 0.18 : 0.12)},
        {"%KNOB%", dark ? QColor(206, 206, 210) : QColor(255, 255, 255)}};
    for (const auto& [token, color] : tokens) s.replace(QLatin1String(token), css(color));
    return s;
}

QIcon AppStyle::standardIcon(StandardPixmap standardIcon, const QStyleOption* option,
                             const QWidget* widget) const {
    const auto symbol = [&]() -> QString {
        switch (standardIcon) {
            case SP_MessageBoxWarning:
            case SP_MessageBoxCritical: return u"exclamationmark.triangle"_s;
            case SP_MessageBoxInformation: return u"info.circle"_s;
            case SP_MessageBoxQuestion: return u"questionmark.circle"_s;
            default: return {};
        }
    }();
    if (!symbol.isEmpty()) {
        const QColor tint = standardIcon == SP_MessageBoxCritical ? Theme::red() : Theme::label();
        return Symbols::icon(symbol, 48, tint);
    }
    return QProxyStyle::standardIcon(standardIcon, option, widget);
}

void AppStyle::polish(QWidget* widget) {
    QProxyStyle::polish(widget);
    // Menus and pop-up lists draw their own rounded shape: the window around it stays clear.
    // (Pop-up windows have no frame of their own; changing window flags here
    // would re-parent the menu in the middle of its polish.)
    if (qobject_cast<QMenu*>(widget)) widget->setAttribute(Qt::WA_TranslucentBackground);
    // A flat button (a link-like "Show output") takes the focus from Tab only, as tool buttons
    // do: its focus ring then marks where the keys are, and a click leaves no ring behind nor
    // takes the keys from the field the person types in.
    if (auto* button = qobject_cast<QPushButton*>(widget);
        button && button->isFlat() && button->focusPolicy() == Qt::StrongFocus)
        button->setFocusPolicy(Qt::TabFocus);
    if (qobject_cast<QComboBox*>(widget)) {
        widget->removeEventFilter(&PopUpArrow::shared());
        widget->installEventFilter(&PopUpArrow::shared());
    }
}

void AppStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                             const QWidget* widget) const {
    QString chevron;
    switch (element) {
        case PE_IndicatorArrowDown: chevron = u"chevron.down"_s; break;
        case PE_IndicatorArrowUp: chevron = u"chevron.up"_s; break;
        case PE_IndicatorArrowRight: chevron = u"chevron.right"_s; break;
        case PE_IndicatorArrowLeft: chevron = u"chevron.left"_s; break;
        case PE_IndicatorHeaderArrow:
            if (const auto* header = qstyleoption_cast<const QStyleOptionHeader*>(option))
                chevron =
                    header->sortIndicator == QStyleOptionHeader::SortUp ? u"chevron.up"_s : u"chevron.down"_s;
            break;
        case PE_IndicatorBranch:
            // Only the open or closed mark of an item with children; the lines stay the base style's.
            if (option->state & State_Children)
                chevron = option->state & State_Open ? u"chevron.down"_s : u"chevron.right"_s;
            else
                return;
            break;
        default: break;
    }
    if (chevron.isEmpty()) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    const bool dark = Theme::isDark();
    QColor ink = Theme::primary(dark, 0.5);
    if (!(option->state & State_Enabled)) ink = Theme::primary(dark, 0.26);
    const QRectF area(option->rect);
    const double size = std::clamp(std::min(area.width(), area.height()), 8.0, 14.0);
    Symbols::paint(*painter, area, chevron, ink, size);
}

int AppStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                        QStyleHintReturn* returnData) const {
    switch (hint) {
        case SH_ComboBox_Popup: return 0;  // a list below the box, like the menus
        case SH_Menu_Scrollable: return 1;
        case SH_ScrollBar_Transient: return 0;
        case SH_ToolTip_WakeUpDelay: return 500;
        default: return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
}

}  // namespace quillmar
