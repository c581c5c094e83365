#include "Panel/RecentColors.h"

#include "Design/ModuleSurface.h"
#include "Design/PressableButton.h"
#include "Design/Theme.h"
#include "Features/ColorPicker/ColorPicker.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace quillmar {

namespace {

/// An 18-point circle of one colour with a hairline border inside it.
class Swatch : public PressableButton {
public:
    Swatch(const ColorPicker::Sample& sample, QWidget* parent)
        : PressableButton(0.85, false, 10, parent),
          m_color(QColor::fromRgbF(float(sample.red), float(sample.green), float(sample.blue))) {
        setFixedSize(18, 18);
    }

protected:
    void paintLabel(QPainter& painter, const QRectF& rect) override {
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF circle = rect.adjusted(0.25, 0.25, -0.25, -0.25);
        painter.setBrush(m_color);
        painter.setPen(QPen(Theme::primary(0.15), 0.5));
        painter.drawEllipse(circle);
    }
    QPainterPath hitShape() const override {
        QPainterPath path;
        path.addEllipse(QRectF(rect()));
        return path;
    }

private:
    QColor m_color;
};

}  // namespace

RecentColors::RecentColors(ColorPicker& picker, QWidget* parent)
    : QWidget(parent), m_picker(picker), m_menu(new QMenu(this)) {
    setObjectName(QStringLiteral("recentColors"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    m_swatches = new QHBoxLayout;
    m_swatches->setContentsMargins(0, 0, 0, 0);
    m_swatches->setSpacing(6);
    row->addLayout(m_swatches);
    row->addStretch(1);
    m_format = new QToolButton(this);
    m_format->setObjectName(QStringLiteral("recentColors.format"));
    m_format->setAutoRaise(true);
    m_format->setPopupMode(QToolButton::InstantPopup);
    m_format->setFont(Theme::caption());
    QPalette palette = m_format->palette();
    palette.setColor(QPalette::ButtonText, Theme::secondaryLabel());
    m_format->setPalette(palette);
    for (ColorPicker::Format format : ColorPicker::allFormats) {
        QAction* item = m_menu->addAction(ColorPicker::label(format));
        connect(item, &QAction::triggered, this, [this, format] { m_picker.setFormat(format); });
    }
    m_format->setMenu(m_menu);
    row->addWidget(m_format);
    connect(&m_picker, &ColorPicker::recentChanged, this, &RecentColors::rebuild);
    connect(&m_picker, &ColorPicker::formatChanged, this, &RecentColors::rebuild);
    rebuild();
}

QWidget* RecentColors::module(ColorPicker& picker, QWidget* parent) {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(new ModuleHeader(QStringLiteral("Recent colors"), QStringLiteral("paintpalette")));
    column->addWidget(new RecentColors(picker));
    auto* module = new Module(12, content, parent);
    module->setObjectName(QStringLiteral("recentColorsModule"));
    return module;
}

std::vector<PressableButton*> RecentColors::swatches() const {
    std::vector<PressableButton*> list;
    for (int i = 0; i < m_swatches->count(); ++i)
        if (auto* swatch = qobject_cast<PressableButton*>(m_swatches->itemAt(i)->widget()))
            list.push_back(swatch);
    return list;
}

void RecentColors::rebuild() {
    while (QLayoutItem* item = m_swatches->takeAt(0)) {
        if (QWidget* swatch = item->widget()) {
            swatch->hide();
            swatch->deleteLater();
        }
        delete item;
    }
    const ColorPicker::Format format = m_picker.format();
    const auto& recent = m_picker.recent();
    for (size_t i = 0; i < recent.size() && i < size_t(shownLimit); ++i) {
        const ColorPicker::Sample sample = recent[i];
        auto* swatch = new Swatch(sample, this);
        swatch->setObjectName(QStringLiteral("swatch.") + sample.id);
        swatch->setToolTip(sample.string(format));
        swatch->setAction([this, sample] { m_picker.copy(sample); });
        m_swatches->addWidget(swatch);
    }
    showFormat();
}

void RecentColors::showFormat() { m_format->setText(ColorPicker::label(m_picker.format())); }

}  // namespace quillmar
