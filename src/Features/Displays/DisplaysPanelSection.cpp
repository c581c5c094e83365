#include "Features/Displays/DisplaysPanelSection.h"

#include "Core/FeatureStore.h"
#include "Core/Format.h"
#include "Core/WindowRouter.h"
#include "Design/ModuleButtons.h"
#include "Design/ModuleSlider.h"
#include "Design/ModuleSurface.h"
#include "Design/PressableButton.h"
#include "Design/SymbolView.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"
#include "Design/ToggleCircle.h"
#include "Features/Displays/DisplayPreferences.h"
#include "Features/Displays/ExtraBrightnessService.h"
#include "Features/Displays/KeyboardBacklightControl.h"
#include "Settings/SettingsEnvironment.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLocale>
#include <QMenu>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

namespace quillmar {
namespace {

using Control = ManagedDisplay::Control;

constexpr double kSliderHeight = 22;

QHBoxLayout* sliderLine(ModuleSlider* slider, QWidget* trailing) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(slider, 1);
    row->addWidget(trailing);
    return row;
}

QVBoxLayout* column(QWidget* owner) {
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->setAlignment(Qt::AlignTop);
    return layout;
}

}  // namespace

// ---- SliderCaption

SliderCaption::SliderCaption(const QString& title, const QString& symbol, std::optional<QString> detail,
                             QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    m_symbol = new SymbolView(symbol, 11, TextStyle::secondary);
    m_symbol->setBoxSize(16);
    row->addWidget(m_symbol);
    m_title = new TextLabel(title, Theme::font(11, QFont::Medium), TextStyle::secondary);
    row->addWidget(m_title, 1);
    m_detail = new TextLabel({}, Theme::font(10), TextStyle::tertiary);
    m_detail->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(m_detail);
    set(title, symbol, std::move(detail));
}

void SliderCaption::set(const QString& title, const QString& symbol, std::optional<QString> detail) {
    m_symbol->setSymbol(symbol);
    m_title->setText(title);
    m_detail->setText(detail.value_or(QString()));
    m_detail->setVisible(detail.has_value());
}

QString SliderCaption::title() const { return m_title->text(); }
QString SliderCaption::symbol() const { return m_symbol->symbol(); }
std::optional<QString> SliderCaption::detail() const {
    if (m_detail->isHidden()) return std::nullopt;
    return m_detail->text();
}

// ---- SliderValue

SliderValue::SliderValue(double value, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    QFont font = Theme::font(11, QFont::Medium);
    m_label = new TextLabel({}, font, TextStyle::secondary);
    m_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_label->setNumericTransition(true);
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(m_label);
    setFixedWidth(38);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setValue(value);
}

void SliderValue::setValue(double value) { m_label->setText(Format::percent(std::clamp(value, 0.0, 1.0))); }

QString SliderValue::text() const { return m_label->text(); }

// ---- DisplaySliderRow

DisplaySliderRow::DisplaySliderRow(const ManagedDisplay& display, bool showsName, QWidget* parent)
    : QWidget(parent), m_display(display), m_showsName(showsName) {
    setObjectName(QStringLiteral("displayRow.%1").arg(display.id));
    QVBoxLayout* layout = column(this);
    m_caption = new SliderCaption(display.name, displaySymbol(display), std::nullopt);
    layout->addWidget(m_caption);
    m_slider = new ModuleSlider(display.brightness, &DisplaySliderRow::levelSymbol, true, {}, kSliderHeight);
    m_slider->setObjectName(QStringLiteral("displaySlider"));
    m_slider->setOnValueChanged([this](double v) { dragTo(v); });
    m_slider->setOnEditingEnded([this] { endDrag(); });
    m_value = new SliderValue(display.brightness);
    layout->addLayout(sliderLine(m_slider, m_value));
    m_offRow = new QWidget;
    m_offRow->setObjectName(QStringLiteral("displayOffRow"));
    auto* off = new QHBoxLayout(m_offRow);
    off->setContentsMargins(0, 0, 0, 0);
    off->addWidget(
        new TextLabel(QStringLiteral("Turned off by Quillmar"), Theme::rowSubtitle(), TextStyle::secondary));
    off->addStretch(1);
    auto* on = new ChipButton(QStringLiteral("Turn on"), false,
                              [this] { DisplaysService::shared().turnOn(m_display.id); });
    on->setObjectName(QStringLiteral("turnOnDisplay"));
    off->addWidget(on);
    layout->addWidget(m_offRow);
    refresh();
}

void DisplaySliderRow::setDisplay(const ManagedDisplay& display, bool showsName) {
    m_display = display;
    m_showsName = showsName;
    refresh();
}

QString DisplaySliderRow::levelSymbol(double level) {
    return level < 0.34 ? QStringLiteral("sun.min.fill") : QStringLiteral("sun.max.fill");
}

QString DisplaySliderRow::displaySymbol(const ManagedDisplay& display) {
    if (display.isBuiltIn) return QStringLiteral("laptopcomputer");
    if (QLocale().toLower(display.name).contains(QLatin1String("tv"))) return QStringLiteral("tv");
    return QStringLiteral("display");
}

QString DisplaySliderRow::controlTooltip(const ManagedDisplay& display) {
    switch (display.control) {
        case Control::system: return QStringLiteral("System brightness");
        case Control::ddc: return QStringLiteral("Hardware brightness (DDC/CI)");
        case Control::ddcWriteOnly: return QStringLiteral("Hardware brightness, without readback");
        case Control::software:
            return display.forcedSoftware ? QStringLiteral("Software dimming, by your choice")
                                          : QStringLiteral("Software dimming");
        case Control::checking: return QStringLiteral("Checking what this display supports…");
    }
    return {};
}

std::optional<QString> DisplaySliderRow::controlDetail(Control control) {
    if (control == Control::software) return QStringLiteral("Software");
    if (control == Control::checking) return QStringLiteral("Checking…");
    return std::nullopt;
}

void DisplaySliderRow::refresh() {
    const ManagedDisplay& d = m_display;
    m_caption->setVisible(d.isOff || m_showsName);
    m_caption->set(d.name, displaySymbol(d),
                   d.isOff ? std::optional<QString>(QStringLiteral("Off")) : controlDetail(d.control));
    const double shown = m_dragging.value_or(d.brightness);
    m_slider->setVisible(!d.isOff);
    m_value->setVisible(!d.isOff);
    m_offRow->setVisible(d.isOff);
    m_slider->setEnabled(d.control != Control::checking);
    if (!m_slider->isDragging()) m_slider->setValue(shown);
    m_value->setValue(shown);
    setToolTip(controlTooltip(d));
}

void DisplaySliderRow::dragTo(double value) {
    m_dragging = value;
    DisplaysService::shared().setBrightness(value, m_display.id);
    refresh();
}

void DisplaySliderRow::endDrag() {
    m_dragging.reset();
    refresh();
}

QMenu* DisplaySliderRow::makeMenu(QWidget* parent) const {
    auto* menu = new QMenu(parent);
    if (!m_display.isOff && DisplaysService::shared().canTurnOff(m_display.id)) {
        const uint32_t id = m_display.id;
        connect(menu->addAction(QStringLiteral("Turn off ") + m_display.name), &QAction::triggered, menu,
                [id] { DisplaysService::shared().turnOff(id); });
    }
    if (m_display.control == Control::system || m_display.control == Control::ddc ||
        m_display.control == Control::ddcWriteOnly) {
        QAction* dim = menu->addAction(QStringLiteral("Dim below the lowest brightness"));
        dim->setCheckable(true);
        dim->setChecked(m_display.extraDimming);
        const uint32_t id = m_display.id;
        connect(dim, &QAction::toggled, menu,
                [id](bool on) { DisplaysService::shared().setExtraDimming(on, id); });
    }
    return menu;
}

void DisplaySliderRow::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = makeMenu(this);
    event->accept();
    if (menu->isEmpty()) {
        delete menu;
        return;
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

// ---- KeyboardBacklightRow

KeyboardBacklightRow::KeyboardBacklightRow(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("keyboardBacklightRow"));
    QVBoxLayout* layout = column(this);
    layout->addWidget(
        new SliderCaption(QStringLiteral("Keyboard"), QStringLiteral("keyboard"), std::nullopt));
    KeyboardBacklightControl& control = KeyboardBacklightControl::shared();
    m_slider = new ModuleSlider(control.level(), &KeyboardBacklightRow::levelSymbol, true, {}, kSliderHeight);
    m_slider->setObjectName(QStringLiteral("keyboardSlider"));
    m_slider->setOnValueChanged([this](double v) { dragTo(v); });
    m_slider->setOnEditingEnded([this] { endDrag(); });
    m_button = new PressableButton(0.94, false, 8);
    m_button->setObjectName(QStringLiteral("keyboardValue"));
    m_button->setFixedWidth(38);
    auto* inner = new QHBoxLayout(m_button);
    inner->setContentsMargins(0, 0, 0, 0);
    m_value = new SliderValue(control.level());
    inner->addWidget(m_value);
    // No haptic performer on this platform: the click acts silently.
    m_button->setAction([this] { toggle(); });
    layout->addLayout(sliderLine(m_slider, m_button));
    connect(&control, &KeyboardBacklightControl::changed, this, &KeyboardBacklightRow::refresh);
    refresh();
}

QString KeyboardBacklightRow::levelSymbol(double level) {
    return level == 0 ? QStringLiteral("light.min") : QStringLiteral("light.max");
}

void KeyboardBacklightRow::dragTo(double value) {
    m_dragging = value;
    KeyboardBacklightControl::shared().setLevel(value);
    refresh();
}

void KeyboardBacklightRow::endDrag() {
    m_dragging.reset();
    refresh();
}

void KeyboardBacklightRow::toggle() {
    KeyboardBacklightControl& control = KeyboardBacklightControl::shared();
    control.setLevel(control.level() > 0 ? 0.0 : control.lastLit());
}

void KeyboardBacklightRow::refresh() {
    const double shown = m_dragging.value_or(KeyboardBacklightControl::shared().level());
    if (!m_slider->isDragging()) m_slider->setValue(shown);
    m_value->setValue(shown);
    m_button->setToolTip(shown > 0 ? QStringLiteral("Turn the keyboard light off")
                                   : QStringLiteral("Turn the keyboard light on"));
}

// ---- ExtraBrightnessRow

ExtraBrightnessRow::ExtraBrightnessRow(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("extraBrightnessRow"));
    QVBoxLayout* layout = column(this);
    layout->setSpacing(8);
    m_button = new PressableButton(0.97, false, 10);
    m_button->setObjectName(QStringLiteral("extraBrightnessToggle"));
    auto* inner = new QHBoxLayout(m_button);
    inner->setContentsMargins(0, 0, 0, 0);
    m_label = new ToggleRowLabel(QStringLiteral("Extra brightness"), {}, QStringLiteral("sun.max"), false);
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    inner->addWidget(m_label);
    m_button->setAction([] {
        // No haptic performer on this platform: the click acts silently.
        ExtraBrightnessService::shared().setOn(!DisplayPreferences::shared().extraBrightnessOn.get());
    });
    layout->addWidget(m_button);

    m_levelRow = new QWidget;
    m_slider = new ModuleSlider(
        0, [](double) { return QStringLiteral("sun.max.trianglebadge.exclamationmark.fill"); }, true, {},
        kSliderHeight);
    m_slider->setObjectName(QStringLiteral("extraBrightnessSlider"));
    m_slider->setOnValueChanged([this](double v) { dragTo(v); });
    m_slider->setOnEditingEnded([this] { endDrag(); });
    m_value = new SliderValue(0);
    auto* levelLine = sliderLine(m_slider, m_value);
    m_levelRow->setLayout(levelLine);
    layout->addWidget(m_levelRow);

    DisplayPreferences& prefs = DisplayPreferences::shared();
    connect(&prefs.extraBrightnessOn, &SettingSignals::changed, this, &ExtraBrightnessRow::refresh);
    connect(&prefs.extraBrightnessLevel, &SettingSignals::changed, this, &ExtraBrightnessRow::refresh);
    connect(&ExtraBrightnessService::shared(), &ExtraBrightnessService::changed, this,
            &ExtraBrightnessRow::refresh);
    refresh();
}

void ExtraBrightnessRow::dragTo(double value) {
    m_dragging = std::clamp(value, 0.0, 1.0);
    ExtraBrightnessService::shared().setLevel(value);
    refresh();
}

void ExtraBrightnessRow::endDrag() {
    m_dragging.reset();
    refresh();
}

void ExtraBrightnessRow::refresh() {
    DisplayPreferences& prefs = DisplayPreferences::shared();
    const bool on = prefs.extraBrightnessOn.get();
    m_label->setOn(on);
    m_label->setSymbol(on ? QStringLiteral("sun.max.fill") : QStringLiteral("sun.max"));
    m_label->setStatus(ExtraBrightnessService::shared().statusText());
    m_levelRow->setVisible(on);
    const double shown = m_dragging.value_or(prefs.extraBrightnessLevel.get());
    if (!m_slider->isDragging()) m_slider->setValue(shown);
    m_value->setValue(shown);
}

// ---- DisplaysPanelSection

DisplaysPanelSection::DisplaysPanelSection(FeatureStore& features, std::function<void()> closePanel,
                                           QWidget* parent)
    : QWidget(parent), m_features(features), m_closePanel(std::move(closePanel)) {
    setObjectName(QStringLiteral("displaysPanelSection"));
    auto* content = new QWidget;
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(10);

    m_settings = new PressableButton(0.9, false, 10);
    m_settings->setObjectName(QStringLiteral("displaySettings"));
    m_settings->setSymbol(QStringLiteral("gearshape"));
    m_settings->setFixedSize(22, 22);
    m_settings->setToolTip(QStringLiteral("Display settings"));
    m_settings->setAction([this] { openSettings(); });
    m_header = new ModuleHeader(QStringLiteral("Display"), QStringLiteral("sun.max"), m_settings);
    stack->addWidget(m_header);

    auto* rows = new QWidget;
    m_rows = new QVBoxLayout(rows);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(10);
    stack->addWidget(rows);
    m_looking =
        new TextLabel(QStringLiteral("Looking for displays…"), Theme::rowSubtitle(), TextStyle::secondary);
    m_looking->setObjectName(QStringLiteral("lookingForDisplays"));
    m_looking->setMaxLines(0);
    stack->addWidget(m_looking);
    m_keyboard = new KeyboardBacklightRow;
    stack->addWidget(m_keyboard);
    m_extra = new ExtraBrightnessRow;
    stack->addWidget(m_extra);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new Module(12, content, this));

    DisplaysService& service = DisplaysService::shared();
    connect(&service, &DisplaysService::displaysChanged, this, &DisplaysPanelSection::refresh);
    connect(&service, &DisplaysService::runningChanged, this, &DisplaysPanelSection::refresh);
    connect(&KeyboardBacklightControl::shared(), &KeyboardBacklightControl::changed, this,
            &DisplaysPanelSection::refresh);
    connect(&m_features, &FeatureStore::enabledChanged, this, &DisplaysPanelSection::refresh);
    refresh();
}

bool DisplaysPanelSection::isShown(bool displaysOn, bool extraBrightnessOn, bool extraBrightnessSupported) {
    return displaysOn || (extraBrightnessOn && extraBrightnessSupported);
}

bool DisplaysPanelSection::showsNames(size_t displayCount, bool keyboardRowShown) {
    return displayCount >= 2 || (displayCount == 1 && keyboardRowShown);
}

std::vector<DisplaySliderRow*> DisplaysPanelSection::displayRows() const {
    std::vector<DisplaySliderRow*> out;
    for (int i = 0; i < m_rows->count(); ++i) {
        if (auto* row = qobject_cast<DisplaySliderRow*>(m_rows->itemAt(i)->widget())) out.push_back(row);
    }
    return out;
}

QString DisplaysPanelSection::title() const { return m_title; }

void DisplaysPanelSection::refresh() {
    const bool displaysOn = m_features.isEnabled(FeatureID::displays);
    ExtraBrightnessService& extra = ExtraBrightnessService::shared();
    const bool extraOn = m_features.isEnabled(FeatureID::extraBrightness) && extra.isSupported();
    const bool shown =
        isShown(displaysOn, m_features.isEnabled(FeatureID::extraBrightness), extra.isSupported());
    // Still without a parent (the constructor's refresh) a show would open the section as a
    // window of its own, whose layout then holds it at its tallest as its least height: the
    // panel measured that, opened taller and shrank a moment later. It only hides until placed.
    if (!shown) {
        hide();
        return;
    }
    if (parentWidget()) show();

    const std::vector<ManagedDisplay>& list = DisplaysService::shared().displays();
    m_title = list.size() < 2 ? QStringLiteral("Display") : QStringLiteral("Displays");
    m_header->setTitle(m_title);

    const bool keyboardShown = displaysOn && KeyboardBacklightControl::shared().isAvailable();
    const bool names = showsNames(list.size(), keyboardShown);
    // Rows are kept per display id, so a drag survives updates of the list.
    std::map<uint32_t, DisplaySliderRow*> kept;
    if (displaysOn) {
        for (const ManagedDisplay& d : list) {
            auto it = m_displayRows.find(d.id);
            if (it != m_displayRows.end()) {
                it->second->setDisplay(d, names);
                kept[d.id] = it->second;
                m_displayRows.erase(it);
            } else {
                kept[d.id] = new DisplaySliderRow(d, names);
            }
        }
    }
    for (auto& [id, row] : m_displayRows) delete row;
    m_displayRows = std::move(kept);
    // Lay the rows out in list order.
    for (auto& [id, row] : m_displayRows) m_rows->removeWidget(row);
    if (displaysOn) {
        for (const ManagedDisplay& d : list) m_rows->addWidget(m_displayRows[d.id]);
    }
    m_rows->parentWidget()->setVisible(displaysOn && !list.empty());
    // Displays found that nothing can darken: say so, not that the search goes on.
    const int undimmable = DisplaysService::shared().undimmableCount();
    m_looking->setText(
        undimmable == 0 ? QStringLiteral("Looking for displays…")
        : undimmable == 1
            ? QStringLiteral("This display can't be dimmed: it has no backlight or DDC control, "
                             "and this desktop can't darken the screen.")
            : QStringLiteral("These displays can't be dimmed: they have no backlight or DDC "
                             "control, and this desktop can't darken the screen."));
    m_looking->setVisible(displaysOn && list.empty());
    m_keyboard->setVisible(keyboardShown);
    m_extra->setVisible(extraOn);
}

void DisplaysPanelSection::openSettings() {
    if (m_closePanel) m_closePanel();
    const SettingsEnvironment& env = SettingsEnvironment::current();
    if (env.openSettings)
        env.openSettings(SettingsSelection::module(QStringLiteral("displays")));
    else
        WindowRouter::shared().openSettings();
}

void DisplaysPanelSection::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    DisplaysService::shared().refresh();
    KeyboardBacklightControl::shared().prepare();
}

}  // namespace quillmar
