#include "Features/Input/Settings/InputComponents.h"

#include "Base/KeyRecording.h"
#include "Base/Shortcut.h"
#include "Core/FeatureStore.h"
#include "Core/Permissions.h"
#include "Design/RowLabel.h"
#include "Design/ShowInParent.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"
#include "Features/Input/InputCoordinator.h"
#include "Features/Input/InputPreferences.h"
#include "Features/QuitApps/AppIdentity.h"
#include "Platform/Accessibility/Accessibility.h"
#include "Platform/Events/KeyCodes.h"
#include "Platform/Input/DeviceStream.h"
#include "Platform/Platform.h"
#include "Settings/PermissionRow.h"
#include "Settings/SettingsEnvironment.h"
#include "Settings/SettingsForm.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QStandardItemModel>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

using namespace Qt::StringLiterals;

namespace quillmar {

std::vector<QWidget*> appListRows(InputPreferences& prefs, Setting<QStringList>& apps,
                                  const QString& addName) {
    InputPreferences* p = &prefs;
    Setting<QStringList>* setting = &apps;
    return quillmar::appListRows([setting] { return setting->get(); },
                                 [p, setting](const QStringList& list) { p->write(*setting, list); },
                                 addName);
}

bool inputFeatureOn(const SettingsEnvironment& env, FeatureID feature) {
    return env.features && env.features->isEnabled(feature);
}

// ---- ValueSlider

ValueSlider::ValueSlider(double value, double low, double high, std::optional<double> step,
                         std::function<QString(double)> format, std::function<void(double)> write,
                         QWidget* parent)
    : QWidget(parent), m_low(low), m_high(high), m_step(step), m_format(std::move(format)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    m_slider = new QSlider(Qt::Horizontal);
    m_slider->setObjectName(u"valueSlider"_s);
    m_slider->setRange(0, step ? int(std::lround((high - low) / *step)) : 1000);
    m_slider->setFixedWidth(190);
    m_readout = new TextLabel({}, Theme::font(12), TextStyle::secondary);
    m_readout->setObjectName(u"valueReadout"_s);
    m_readout->setFixedWidth(64);
    m_readout->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_readout->setNumericTransition(true);
    layout->addWidget(m_slider);
    layout->addWidget(m_readout);
    setValue(value);
    connect(m_slider, &QSlider::valueChanged, this, [this, write = std::move(write)](int position) {
        const double v = fromPosition(position);
        m_readout->setText(m_format(v));
        if (write) write(v);
    });
}

double ValueSlider::fromPosition(int position) const {
    if (m_step) return std::min(m_high, m_low + position * *m_step);
    return m_low + (m_high - m_low) * position / 1000.0;
}

int ValueSlider::toPosition(double value) const {
    const double v = std::isfinite(value) ? std::clamp(value, m_low, m_high) : m_low;
    if (m_step) return int(std::lround((v - m_low) / *m_step));
    return int(std::lround((v - m_low) / (m_high - m_low) * 1000.0));
}

double ValueSlider::value() const { return fromPosition(m_slider->value()); }

void ValueSlider::setValue(double value) {
    QSignalBlocker block(m_slider);
    m_slider->setValue(toPosition(value));
    m_readout->setText(m_format(value));
}

QString ValueSlider::readout() const { return m_readout->text(); }

// ---- InputNotice

InputNotice::InputNotice(const QString& symbol, const QColor& tint, const QString& title,
                         const QString& detail, std::optional<Action> action, QWidget* parent)
    : QWidget(parent) {
    setObjectName(u"inputNotice"_s);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 6, 0, 6);
    layout->setSpacing(12);
    layout->addWidget(new IconBadge(symbol, tint, 26), 0, Qt::AlignVCenter);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    m_title = new TextLabel(title, Theme::rowTitle(), TextStyle::primary);
    m_title->setObjectName(u"noticeTitle"_s);
    m_detail = new WrappingLabel(detail, Theme::rowSubtitle(), TextStyle::secondary);
    m_detail->setObjectName(u"noticeDetail"_s);
    m_detail->setMaxLines(0);
    column->addWidget(m_title);
    column->addWidget(m_detail);
    layout->addLayout(column, 1);
    if (action) {
        m_button = new QPushButton(action->title);
        m_button->setObjectName(u"noticeAction"_s);
        m_button->setAttribute(Qt::WA_MacSmallSize);
        connect(m_button, &QPushButton::clicked, this, [run = action->run] {
            if (run) run();
        });
        layout->addWidget(m_button, 0, Qt::AlignVCenter);
    }
}

QString InputNotice::title() const { return m_title->text(); }
QString InputNotice::detail() const { return m_detail->text(); }
void InputNotice::setDetail(const QString& detail) { m_detail->setText(detail); }

// ---- TapFailureNotice

namespace {

/// The devices whose grab another program refused us.
QStringList refusedDevices() {
    if (auto* s = dynamic_cast<Platform::DeviceStream*>(Platform::services().inputEvents.get()))
        return s->refusedDevices();
    return {};
}

}  // namespace

QString TapFailureNotice::detailText() {
    const QString reason = InputCoordinator::shared().devicesUnavailableReason();
    if (!reason.isEmpty()) return reason;
    if (const QStringList refused = refusedDevices(); !refused.isEmpty())
        return u"Another program holds "_s + refused.join(u", "_s) +
               u" for itself, so its input passes unchanged. Quit that program, then try again."_s;
    return u"Linux refused Quillmar access to the input devices. If you just joined the input group, log in again."_s;
}

TapFailureNotice::TapFailureNotice(QWidget* parent)
    : InputNotice(u"exclamationmark.triangle"_s, Theme::orange(),
                  u"Quillmar can't see the mouse or keyboard"_s, detailText(),
                  Action{u"Try again"_s,
                         [] {
                             if (auto* s = dynamic_cast<Platform::DeviceStream*>(
                                     Platform::services().inputEvents.get()))
                                 s->refreshAvailability();
                             InputCoordinator::shared().reapply();
                             // The pages show again whether their switches can work.
                             Q_EMIT InputCoordinator::shared().statusChanged();
                         }},
                  parent) {
    setObjectName(u"tapFailureNotice"_s);
}

// ---- InputTopNotice

InputTopNotice::InputTopNotice(std::function<bool()> tapFailed, QWidget* parent)
    : QWidget(parent), m_tapFailed(std::move(tapFailed)) {
    setObjectName(u"inputTopNotice"_s);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    connect(&Permissions::shared(), &Permissions::accessibilityChanged, this, [this] { refresh(); });
    connect(&InputCoordinator::shared(), &InputCoordinator::statusChanged, this, [this] { refresh(); });
    refresh();
}

void InputTopNotice::refresh() {
    QString next;
    if (!Permissions::shared().accessibility())
        next = u"permission"_s;
    else if (!InputCoordinator::shared().devicesUnavailableReason().isEmpty() ||
             !refusedDevices().isEmpty() || (m_tapFailed && m_tapFailed()))
        next = u"tapFailure"_s;
    // Nothing to show takes no room either: a shown empty notice keeps the form's spacing.
    if (next == m_showing && (m_content || next.isEmpty())) {
        setVisibleInParent(this, m_content != nullptr);
        return;
    }
    m_showing = next;
    if (m_content) m_content->deleteLater();
    m_content = nullptr;
    if (next == u"permission"_s)
        m_content = new PermissionRow(PermissionKind::accessibility, Permissions::shared());
    else if (next == u"tapFailure"_s)
        m_content = new TapFailureNotice;
    if (m_content) {
        auto* section = new FormSection;
        section->addRow(m_content);
        m_content = section;
        layout()->addWidget(section);
    }
    setVisibleInParent(this, m_content != nullptr);
}

// ---- ModifierPicker

QString ModifierPicker::entryText(ModifierKey key) {
    // The short word and the title are one word for most keys: said once.
    const QString word = ModifierKeys::symbol(key), title = ModifierKeys::title(key);
    return word == title ? word : word + u" ("_s + title + u')';
}

ModifierPicker::ModifierPicker(ModifierKey selection, std::optional<ModifierKey> excluding,
                               std::function<void(ModifierKey)> write, QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_combo = new QComboBox;
    m_combo->setObjectName(u"modifierPicker"_s);
    for (ModifierKey k : ModifierKeys::all) m_combo->addItem(entryText(k));
    if (excluding)
        if (auto* model = qobject_cast<QStandardItemModel*>(m_combo->model()))
            model->item(int(*excluding))->setEnabled(false);
    m_combo->setCurrentIndex(int(selection));
    layout->addWidget(m_combo);
    connect(m_combo, &QComboBox::activated, this, [write = std::move(write)](int index) {
        if (index >= 0 && index < 4 && write) write(ModifierKeys::all[size_t(index)]);
    });
}

// ---- Exclusions

QString ExclusionsRow::summary(const QStringList& apps) {
    if (apps.isEmpty()) return u"Games, 3D tools and remote desktops that need the raw mouse"_s;
    if (apps.size() == 1) return AppIdentity::name(apps.front());
    return AppIdentity::name(apps.front()) + u" and "_s + QString::number(apps.size() - 1) + u" more"_s;
}

ExclusionsRow::ExclusionsRow(InputPreferences& prefs, QWidget* parent) : QWidget(parent), m_prefs(prefs) {
    setObjectName(u"exclusionsRow"_s);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 4);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    column->addWidget(new TextLabel(u"Apps to leave alone"_s, Theme::rowTitle(), TextStyle::primary));
    m_summary = new TextLabel(summary(prefs.excludedApps.get()), Theme::rowSubtitle(), TextStyle::secondary);
    m_summary->setObjectName(u"exclusionsSummary"_s);
    column->addWidget(m_summary);
    layout->addLayout(column, 1);
    auto* button = new QPushButton(u"Edit\u2026"_s);
    button->setObjectName(u"editExclusions"_s);
    layout->addWidget(button, 0, Qt::AlignVCenter);
    connect(button, &QPushButton::clicked, this, [this] { edit(); });
    connect(&prefs.excludedApps, &SettingSignals::changed, this,
            [this] { m_summary->setText(summary(m_prefs.excludedApps.get())); });
}

QString ExclusionsRow::summaryText() const { return m_summary->text(); }

void ExclusionsRow::edit() {
    if (m_sheet) {
        m_sheet->raise();
        return;
    }
    m_sheet = new ExcludedAppsSheet(m_prefs, window());
    m_sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_sheet->open();
}

ExcludedAppsSheet::ExcludedAppsSheet(InputPreferences& prefs, QWidget* parent)
    : QDialog(parent), m_prefs(prefs) {
    setObjectName(u"excludedAppsSheet"_s);
    setWindowTitle(u"Apps to leave alone"_s);
    setFixedSize(460, 440);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* form = new SettingsForm;
    m_apps = form->addSection(
        u"Apps to leave alone"_s,
        u"Smooth, linear and sideways scrolling, wheel zoom, side buttons, button shortcuts, middle click "
        u"and "
        u"focus follows mouse skip these apps. The double-click filter and pointer acceleration apply everywhere."_s);
    FormSection* direction = form->addSection({}, u"Leaving an app alone won't make it scroll backwards."_s);
    SwitchButton* keep =
        direction->addToggle(u"Keep my scroll direction in these apps"_s, prefs.keepDirectionInExcluded.get(),
                             [this](bool on) { m_prefs.write(m_prefs.keepDirectionInExcluded, on); });
    keep->setObjectName(u"keepDirection"_s);
    layout->addWidget(form, 1);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(16, 16, 16, 16);
    bar->addStretch(1);
    auto* done = new QPushButton(u"Done"_s);
    done->setObjectName(u"doneButton"_s);
    done->setDefault(true);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    bar->addWidget(done);
    layout->addLayout(bar);
    connect(&prefs.excludedApps, &SettingSignals::changed, this, [this] { rebuild(); });
    rebuild();
}

void ExcludedAppsSheet::rebuild() {
    for (QWidget* w : m_rows) w->deleteLater();
    m_rows.clear();
    if (m_prefs.excludedApps.get().isEmpty()) {
        auto* empty = new TextLabel(u"No apps yet"_s, Theme::rowTitle(), TextStyle::secondary);
        empty->setObjectName(u"noApps"_s);
        m_rows.push_back(empty);
    }
    for (QWidget* row : appListRows(m_prefs, m_prefs.excludedApps, u"addExcludedApp"_s))
        m_rows.push_back(row);
    for (QWidget* row : m_rows) m_apps->addRow(row);
}

// ---- KeyComboRecorder

KeyComboRecorder::KeyComboRecorder(std::optional<KeyCombo> combo, const QString& prompt,
                                   std::function<void(std::optional<KeyCombo>)> onChange, QWidget* parent)
    : PressableButton(0.96, false, 10, parent),
      m_combo(std::move(combo)),
      m_prompt(prompt),
      m_onChange(std::move(onChange)) {
    setObjectName(u"keyComboRecorder"_s);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAction([this] {
        if (m_recording)
            stop();
        else
            start();
    });
}

KeyComboRecorder::~KeyComboRecorder() { stop(); }

QString KeyComboRecorder::text() const {
    if (m_recording) return u"Press keys"_s;
    if (m_combo) {
        const QString modifiers = ModifierKeys::symbols(m_combo->flags);
        return modifiers.isEmpty() ? m_combo->label : modifiers + u'+' + m_combo->label;
    }
    return m_prompt;
}

void KeyComboRecorder::setCombo(std::optional<KeyCombo> combo) {
    m_combo = std::move(combo);
    updateGeometry();
    update();
}

QSize KeyComboRecorder::sizeHint() const {
    const QFontMetrics fm(Theme::font(12, QFont::Medium, Theme::Design::rounded));
    return {std::max(88, fm.horizontalAdvance(text()) + 16), fm.height() + 8};
}

QPainterPath KeyComboRecorder::hitShape() const { return Theme::continuousRect(QRectF(rect()), 6); }

void KeyComboRecorder::paintLabel(QPainter& painter, const QRectF& r) {
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = Theme::continuousRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 6);
    painter.fillPath(shape, Theme::primary(0.04));
    painter.setPen(QPen(m_recording ? Theme::accent() : Theme::primary(0.12), 1));
    painter.drawPath(shape);
    painter.setFont(Theme::font(12, QFont::Medium, Theme::Design::rounded));
    painter.setPen(m_recording ? Theme::accent() : m_combo ? Theme::label() : Theme::secondaryLabel());
    painter.drawText(r, Qt::AlignCenter, text());
}

void KeyComboRecorder::start() {
    if (m_recording) return;
    m_recording = true;
    m_session = std::make_unique<KeyRecording::Session>();
    m_window = window();
    qApp->installEventFilter(this);
    updateGeometry();
    update();
}

void KeyComboRecorder::stop() {
    if (!m_recording) return;
    m_recording = false;
    qApp->removeEventFilter(this);
    m_session.reset();  // the global hot keys come back
    updateGeometry();
    update();
}

void KeyComboRecorder::hideEvent(QHideEvent* event) {
    stop();
    PressableButton::hideEvent(event);
}

bool KeyComboRecorder::eventFilter(QObject* watched, QEvent* event) {
    if (!m_recording) return false;
    if (event->type() == QEvent::WindowDeactivate && watched == m_window) {
        stop();
        return false;
    }
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != m_window) return false;  // keys in other windows pass
    auto* key = static_cast<QKeyEvent*>(event);
    const int qtKey = key->key();
    if (qtKey == Qt::Key_Shift || qtKey == Qt::Key_Control || qtKey == Qt::Key_Alt || qtKey == Qt::Key_Meta ||
        qtKey == Qt::Key_CapsLock || qtKey == Qt::Key_AltGr || qtKey == Qt::Key_Super_L ||
        qtKey == Qt::Key_Super_R)
        return false;
    if (event->type() == QEvent::ShortcutOverride) {
        event->accept();
        return true;
    }
    const auto code = Platform::KeyCodes::fromQtKey(qtKey, key->modifiers());
    if (!code) return true;
    uint64_t flags = 0;
    const Qt::KeyboardModifiers m = key->modifiers();
    if (m & Qt::ShiftModifier) flags |= 0x20000;
    if (m & Qt::ControlModifier) flags |= 0x40000;
    if (m & Qt::AltModifier) flags |= 0x80000;
    if (m & Qt::MetaModifier) flags |= 0x100000;
    if (*code == Platform::KeyCodes::Keys::deleteKey && flags == 0) {
        if (m_onChange) m_onChange(std::nullopt);
    } else if (*code == Platform::KeyCodes::Keys::escape && flags == 0) {
        // Cancels: nothing changes.
    } else {
        KeyCombo combo{uint16_t(*code), flags, Shortcut::label(*code, Platform::KeyCodes::characters(*code))};
        if (m_onChange) m_onChange(combo);
        SettingsEnvironment::current().playHaptic(HapticPattern::generic);
    }
    stop();
    return true;
}

}  // namespace quillmar
