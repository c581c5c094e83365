#pragma once

#include "Design/PaintedImage.h"

#include <QMarginsF>
#include <QWidget>
#include <optional>

namespace quillmar {

class TextLabel;
class SymbolView;

/// The rounded card behind panel tiles and modules: white at an opacity that
/// depends on appearance and highlight, a hairline inner border and, in the
/// light appearance only, a faint shadow.
class ModuleSurface : public QWidget {
    Q_OBJECT
public:
    explicit ModuleSurface(bool highlighted = false, double radius = 18, QWidget* parent = nullptr);

    void setHighlighted(bool on);
    bool isHighlighted() const { return m_highlighted; }
    void setRadius(double radius);

    /// Opacity of the white fill.
    static double fillOpacity(bool dark, bool highlighted);
    /// Opacity of the primary-coloured border.
    static double borderOpacity(bool dark);
    /// Opacity of the black shadow (none in the dark appearance).
    static double shadowOpacity(bool dark);
    /// Room kept around the card inside its widget so the shadow is not cut off.
    static QMarginsF shadowMargins() { return QMarginsF(2, 1, 2, 3); }
    /// Paints the card (and its shadow, just outside `card`).
    static void paint(QPainter& painter, const QRectF& card, bool highlighted, double radius, bool dark);

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    bool m_highlighted;
    double m_radius;
    PaintedImage m_surface;
};

/// A padded container on a module card (radius 18) that spans the full width.
class Module : public QWidget {
    Q_OBJECT
public:
    explicit Module(double padding = 12, QWidget* content = nullptr, QWidget* parent = nullptr);

    /// Replaces the content (the module takes ownership).
    void setContent(QWidget* content);
    QWidget* content() const { return m_content; }
    double padding() const { return m_padding; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    double m_padding;
    QWidget* m_content = nullptr;
    PaintedImage m_surface;
};

/// The title row of a module: optional symbol, title, and a trailing accessory
/// set in the caption font, secondary.
class ModuleHeader : public QWidget {
    Q_OBJECT
public:
    ModuleHeader(const QString& title, std::optional<QString> symbol = std::nullopt,
                 QWidget* accessory = nullptr, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setAccessory(QWidget* accessory);
    QWidget* accessory() const { return m_accessory; }
    SymbolView* symbolView() const { return m_symbol; }

private:
    SymbolView* m_symbol = nullptr;
    TextLabel* m_title;
    QWidget* m_accessory = nullptr;
};

}  // namespace quillmar
