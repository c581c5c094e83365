#include "Features/Capture/Selector/SelectorToolbar.h"

#include "Design/PressableButton.h"
#include "Design/Symbols.h"
#include "Design/Theme.h"
#include "Design/WindowGlass.h"
#include "Features/Capture/CaptureSelector.h"
#include "Features/Capture/CaptureSettings.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace quillmar {

using namespace SelectorChrome;

QString SelectorChrome::modeTitle(CaptureMode mode) {
    switch (mode) {
        case CaptureMode::area: return QStringLiteral("Area");
        case CaptureMode::window: return QStringLiteral("Window");
        case CaptureMode::screen: return QStringLiteral("Screen");
        case CaptureMode::scrolling: return QStringLiteral("Scrolling");
        case CaptureMode::record: return QStringLiteral("Record");
        case CaptureMode::text: return QStringLiteral("Text");
        case CaptureMode::color: return QStringLiteral("Color");
    }
    return {};
}

QString SelectorChrome::modeSymbol(CaptureMode mode) {
    switch (mode) {
        case CaptureMode::area: return QStringLiteral("rectangle.dashed");
        case CaptureMode::window: return QStringLiteral("macwindow");
        case CaptureMode::screen: return QStringLiteral("display");
        case CaptureMode::scrolling: return QStringLiteral("arrow.up.and.down.text.horizontal");
        case CaptureMode::record: return QStringLiteral("record.circle");
        case CaptureMode::text: return QStringLiteral("text.viewfinder");
        case CaptureMode::color: return QStringLiteral("eyedropper");
    }
    return {};
}

QString SelectorChrome::chipSymbol(Chip chip) {
    switch (chip) {
        case Chip::pointer: return QStringLiteral("cursorarrow");
        case Chip::freeze: return QStringLiteral("snowflake");
        case Chip::magnifier: return QStringLiteral("plus.magnifyingglass");
        case Chip::shadow: return QStringLiteral("square.on.square.squareshape.controlhandles");
        case Chip::systemAudio: return QStringLiteral("speaker.wave.2");
        case Chip::microphone: return QStringLiteral("mic");
        case Chip::clicks: return QStringLiteral("cursorarrow.click.2");
    }
    return {};
}

QString SelectorChrome::chipHelp(Chip chip) {
    switch (chip) {
        case Chip::pointer: return QStringLiteral("Include the pointer");
        case Chip::freeze: return QStringLiteral("Freeze the screen while selecting");
        case Chip::magnifier: return QStringLiteral("Show the magnifier");
        case Chip::shadow: return QStringLiteral("Include the window shadow");
        case Chip::systemAudio: return QStringLiteral("Record system audio");
        case Chip::microphone: return QStringLiteral("Record the microphone");
        case Chip::clicks: return QStringLiteral("Highlight clicks");
    }
    return {};
}

std::vector<Chip> SelectorChrome::chips(CaptureMode mode) {
    switch (mode) {
        case CaptureMode::area: return {Chip::pointer, Chip::freeze, Chip::magnifier};
        case CaptureMode::window: return {Chip::shadow};
        case CaptureMode::screen: return {Chip::pointer, Chip::freeze};
        case CaptureMode::scrolling: return {Chip::magnifier};
        case CaptureMode::record: return {Chip::systemAudio, Chip::microphone, Chip::clicks};
        case CaptureMode::text: return {Chip::freeze, Chip::magnifier};
        case CaptureMode::color: return {};
    }
    return {};
}

namespace {

Setting<bool>& chipSetting(Chip chip) {
    CaptureSettings& s = CaptureSettings::shared();
    switch (chip) {
        case Chip::pointer: return s.includeCursor;
        case Chip::freeze: return s.freezeScreen;
        case Chip::magnifier: return s.showLoupe;
        case Chip::shadow: return s.includeShadow;
        case Chip::systemAudio: return s.recordSystemAudio;
        case Chip::microphone: return s.recordMicrophone;
        case Chip::clicks: return s.recordHighlightClicks;
    }
    return s.showLoupe;
}

/// A round chip that shows one setting and flips it.
class OptionChip : public PressableButton {
public:
    OptionChip(const QString& symbol, bool isOn, const QString& help, std::function<void()> action,
               QWidget* parent)
        : PressableButton(0.9, true, 16, parent), m_on(isOn) {
        setSymbol(symbol);
        setFixedSize(32, 32);
        setObjectName(QStringLiteral("selectorChip"));
        setAccessibleName(help);
        m_help = help;
        setOn(isOn);
        setAction(std::move(action));
    }
    bool isOn() const { return m_on; }
    void setOn(bool on) {
        m_on = on;
        setAccessibleDescription(on ? QStringLiteral("On") : QStringLiteral("Off"));
        setToolTip(m_help + QStringLiteral(": ") + (on ? QStringLiteral("on") : QStringLiteral("off")));
        setProperty("on", on);
        update();
    }

protected:
    void paintLabel(QPainter& p, const QRectF& rect) override {
        if (m_on) {
            QColor fill = Theme::accent();
            fill.setAlphaF(0.16);
            p.setPen(Qt::NoPen);
            p.setBrush(fill);
            p.drawEllipse(rect);
        }
        Symbols::paint(p, rect, symbol(), m_on ? Theme::accent() : Theme::secondaryLabel(), 13);
    }
    QPainterPath hitShape() const override {
        QPainterPath path;
        path.addEllipse(QRectF(rect()));
        return path;
    }

private:
    bool m_on;
    QString m_help;
};

/// One mode of the session: its symbol over its title.
class ModeButton : public PressableButton {
public:
    ModeButton(CaptureMode mode, int number, bool selected, std::function<void()> action, QWidget* parent)
        : PressableButton(0.94, true, 22, parent), m_mode(mode), m_selected(selected) {
        setObjectName(QStringLiteral("selectorMode_") + rawValue(mode));
        setFixedSize(60, 44);
        setToolTip(modeTitle(mode) + QStringLiteral("  ") + QString::number(number));
        setAccessibleName(modeTitle(mode));
        setCheckable(false);
        setProperty("selected", selected);
        setAction(std::move(action));
    }
    bool isSelected() const { return m_selected; }

protected:
    void paintLabel(QPainter& p, const QRectF& rect) override {
        if (m_selected) {
            QColor fill = Theme::accent();
            fill.setAlphaF(0.16);
            p.fillPath(Theme::continuousRect(rect, 22), fill);
        }
        const QColor ink = m_selected ? Theme::accent() : Theme::primary(0.85);
        const QFont title = Theme::font(10, QFont::Medium);
        const QFontMetricsF fm(title);
        const double total = 18 + 3 + fm.height();
        const double top = rect.center().y() - total / 2;
        Symbols::paint(p, QRectF(rect.left(), top, rect.width(), 18), modeSymbol(m_mode), ink, 15);
        p.setFont(title);
        p.setPen(ink);
        p.drawText(QRectF(rect.left(), top + 21, rect.width(), fm.height()), Qt::AlignHCenter | Qt::AlignTop,
                   modeTitle(m_mode));
    }
    QPainterPath hitShape() const override { return Theme::continuousRect(QRectF(rect()), 22); }

private:
    CaptureMode m_mode;
    bool m_selected;
};

/// A glass capsule behind its children.
class GlassCapsule : public QWidget {
public:
    explicit GlassCapsule(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TranslucentBackground); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        WindowGlass::paint(p, QRectF(rect()), height() / 2.0, false, WindowGlass::Material::regular,
                           Theme::isDark());
    }
};

QWidget* toolbarDivider(double height, int inset, QWidget* parent) {
    auto* holder = new QWidget(parent);
    auto* line = new QWidget(holder);
    line->setFixedSize(1, int(height));
    line->setStyleSheet(QStringLiteral("background: %1;").arg(Theme::separator().name(QColor::HexArgb)));
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(inset, 0, inset, 0);
    layout->addWidget(line);
    return holder;
}

void paintGlassCapsule(QWidget* widget) {
    QPainter p(widget);
    p.setRenderHint(QPainter::Antialiasing);
    WindowGlass::paint(p, QRectF(widget->rect()), widget->height() / 2.0, false,
                       WindowGlass::Material::regular, Theme::isDark());
}

/// The hint under the bar, on its own glass capsule.
class HintCapsule : public QLabel {
public:
    explicit HintCapsule(QWidget* parent) : QLabel(parent) { setAttribute(Qt::WA_TranslucentBackground); }

protected:
    void paintEvent(QPaintEvent* event) override {
        paintGlassCapsule(this);
        QLabel::paintEvent(event);
    }
};

}  // namespace

bool SelectorChrome::chipValue(Chip chip) { return chipSetting(chip).get(); }

void SelectorChrome::toggleChip(Chip chip) {
    Setting<bool>& setting = chipSetting(chip);
    setting.set(!setting.get());
}

QString SelectorChrome::hint(CaptureMode mode, size_t modeCount, bool windows) {
    QString text;
    switch (mode) {
        case CaptureMode::area:
            text = QStringLiteral(
                "Drag to select. Hold Space to move it, Shift for a square, Alt to draw from the center.");
            break;
        case CaptureMode::window:
            // The overlay says why no window can be picked; the hint points to what works.
            text = windows ? QStringLiteral("Click a window to capture it.")
                           : QStringLiteral("Pick Area or Screen instead.");
            break;
        case CaptureMode::screen:
            text = QStringLiteral("Click a display to capture it, or press Return.");
            break;
        case CaptureMode::scrolling:
            text = QStringLiteral("Drag over the part that scrolls, then scroll slowly.");
            break;
        case CaptureMode::record:
            text = windows ? QStringLiteral(
                                 "Drag an area, click a window, or press Return to record the whole screen.")
                           : QStringLiteral("Drag an area, or press Return to record the whole screen.");
            break;
        case CaptureMode::text: text = QStringLiteral("Drag over text or a QR code to copy it."); break;
        case CaptureMode::color:
            text = QStringLiteral("Click to copy the color. Arrow keys move one pixel.");
            break;
    }
    if (modeCount >= 2) text += QStringLiteral("  1–%1 switch modes.").arg(modeCount);
    return text;
}

SelectorToolbar::SelectorToolbar(CaptureSelector& controller, std::function<void()> onOptionsChange,
                                 QWidget* parent)
    : QWidget(parent), m_controller(controller), m_onOptionsChange(std::move(onOptionsChange)) {
    setObjectName(QStringLiteral("selectorToolbar"));
    setAttribute(Qt::WA_TranslucentBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->setSizeConstraint(QLayout::SetFixedSize);
    m_hint = new HintCapsule(this);
    m_hint->setObjectName(QStringLiteral("selectorHint"));
    m_hint->setFont(Theme::font(11.5, QFont::Medium));
    rebuild();
}

QString SelectorToolbar::hintText() const { return m_hint->text(); }

void SelectorToolbar::rebuild() {
    auto* column = static_cast<QVBoxLayout*>(layout());
    // A chip or mode button of the old bar may be the caller, so the bar goes once its click has returned.
    if (m_bar) {
        column->removeWidget(m_bar);
        m_bar->hide();
        m_bar->deleteLater();
    }
    m_bar = new GlassCapsule(this);
    m_bar->setObjectName(QStringLiteral("selectorBar"));
    auto* row = new QHBoxLayout(m_bar);
    row->setContentsMargins(5, 5, 5, 5);
    row->setSpacing(2);

    const auto& modes = m_controller.modes();
    const CaptureMode current = m_controller.mode();
    if (modes.size() >= 2) {
        for (size_t i = 0; i < modes.size(); ++i) {
            const CaptureMode mode = modes[i];
            row->addWidget(new ModeButton(
                mode, int(i + 1), mode == current, [this, mode] { m_controller.select(mode); }, m_bar));
        }
    } else if (modes.size() == 1) {
        auto* label = new QWidget(m_bar);
        label->setObjectName(QStringLiteral("selectorModeLabel"));
        auto* labelRow = new QHBoxLayout(label);
        labelRow->setContentsMargins(12, 0, 12, 0);
        labelRow->setSpacing(6);
        auto* symbol = new QLabel(label);
        symbol->setPixmap(
            Symbols::pixmap(modeSymbol(modes.front()), 16, Theme::label(), devicePixelRatioF()));
        auto* title = new QLabel(modeTitle(modes.front()), label);
        title->setFont(Theme::rowTitle());
        title->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::label().name(QColor::HexArgb)));
        labelRow->addWidget(symbol);
        labelRow->addWidget(title);
        label->setFixedHeight(36);
        row->addWidget(label);
    }
    const std::vector<Chip> options = chips(current);
    if (!options.empty()) {
        row->addWidget(toolbarDivider(26, 4, m_bar));
        for (Chip chip : options) {
            row->addWidget(new OptionChip(
                chipSymbol(chip), chipValue(chip), chipHelp(chip),
                [this, chip] {
                    toggleChip(chip);
                    if (m_onOptionsChange) m_onOptionsChange();
                },
                m_bar));
        }
    }
    row->addWidget(toolbarDivider(26, 4, m_bar));
    auto* cancel = new PressableButton(0.9, true, 15, m_bar);
    cancel->setObjectName(QStringLiteral("selectorCancel"));
    cancel->setSymbol(QStringLiteral("xmark"));
    cancel->setLabelFont(Theme::font(12, QFont::DemiBold));
    cancel->setFixedSize(30, 30);
    cancel->setToolTip(QStringLiteral("Cancel (Esc)"));
    cancel->setAction([this] { m_controller.finish(SelectorOutcome::cancelled()); });
    row->addWidget(cancel);

    column->insertWidget(0, m_bar, 0, Qt::AlignHCenter);
    m_hint->setText(hint(current, modes.size(), m_controller.windowsUnavailableReason().isEmpty()));
    m_hint->setStyleSheet(
        QStringLiteral("color: %1; padding: 5px 12px;").arg(Theme::secondaryLabel().name(QColor::HexArgb)));
    if (column->indexOf(m_hint) < 0) column->addWidget(m_hint, 0, Qt::AlignHCenter);
    m_bar->show();
    adjustSize();
}

WindowBadge::WindowBadge(const QIcon& icon, const QString& app, const QString& title, const QString& size,
                         QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("selectorBadge"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 7, 16, 7);
    row->setSpacing(8);
    row->setSizeConstraint(QLayout::SetFixedSize);
    if (!icon.isNull()) {
        auto* image = new QLabel(this);
        image->setPixmap(icon.pixmap(28, 28));
        row->addWidget(image);
    }
    auto* column = new QVBoxLayout;
    column->setSpacing(1);
    const QString appText = app.isEmpty() ? QStringLiteral("Window") : app;
    const QString detail = title.isEmpty() ? size : title + QStringLiteral(" · ") + size;
    // At most 420 points wide with the insets; longer lines are cut with an ellipsis.
    const int textWidth = 420 - 24 - (icon.isNull() ? 0 : 36);
    m_app = new QLabel(this);
    m_app->setFont(Theme::rowTitle());
    m_app->setText(QFontMetrics(m_app->font()).elidedText(appText, Qt::ElideRight, textWidth));
    m_app->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::label().name(QColor::HexArgb)));
    m_detail = new QLabel(this);
    m_detail->setFont(Theme::rowSubtitle());
    m_detail->setText(QFontMetrics(m_detail->font()).elidedText(detail, Qt::ElideRight, textWidth));
    m_detail->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::secondaryLabel().name(QColor::HexArgb)));
    column->addWidget(m_app);
    column->addWidget(m_detail);
    row->addLayout(column);
    adjustSize();
}

QString WindowBadge::appText() const { return m_app->text(); }
QString WindowBadge::detailText() const { return m_detail->text(); }

void WindowBadge::paintEvent(QPaintEvent*) { paintGlassCapsule(this); }

RecordAreaBar::RecordAreaBar(const QString& size, std::function<void()> onRecord,
                             std::function<void()> onCancel, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("selectorRecordBar"));
    setAttribute(Qt::WA_TranslucentBackground);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(5, 5, 5, 5);
    row->setSpacing(4);
    row->setSizeConstraint(QLayout::SetFixedSize);
    m_size = new QLabel(size, this);
    m_size->setObjectName(QStringLiteral("selectorRecordSize"));
    m_size->setFont(Theme::font(11.5, QFont::DemiBold, Theme::Design::rounded));
    m_size->setStyleSheet(
        QStringLiteral("color: %1; padding: 0 8px;").arg(Theme::secondaryLabel().name(QColor::HexArgb)));
    row->addWidget(m_size);
    for (Chip chip : {Chip::systemAudio, Chip::microphone}) {
        auto* button = new OptionChip(chipSymbol(chip), chipValue(chip), chipHelp(chip), {}, this);
        button->setAction([button, chip] {
            toggleChip(chip);
            button->setOn(chipValue(chip));
        });
        row->addWidget(button);
    }
    row->addWidget(toolbarDivider(22, 2, this));
    auto* cancel = new PressableButton(0.94, true, 14, this);
    cancel->setObjectName(QStringLiteral("selectorRecordCancel"));
    cancel->setText(QStringLiteral("Cancel"));
    cancel->setLabelFont(Theme::font(13, QFont::Medium));
    cancel->setFixedHeight(28);
    cancel->setMinimumWidth(72);
    cancel->setAction(std::move(onCancel));
    row->addWidget(cancel);
    auto* record = new PressableButton(0.94, true, 14, this);
    record->setObjectName(QStringLiteral("selectorRecordStart"));
    record->setSymbol(QStringLiteral("record.circle"));
    record->setText(QStringLiteral("Record"));
    record->setLabelFont(Theme::font(13, QFont::DemiBold));
    record->setFixedHeight(28);
    record->setMinimumWidth(88);
    record->setAction(std::move(onRecord));
    row->addWidget(record);
    adjustSize();
}

void RecordAreaBar::setSizeText(const QString& size) { m_size->setText(size); }
QString RecordAreaBar::sizeText() const { return m_size->text(); }

void RecordAreaBar::paintEvent(QPaintEvent*) { paintGlassCapsule(this); }

}  // namespace quillmar
