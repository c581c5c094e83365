#include "Features/Monitor/Views/FanSettingsSection.h"

#include "Design/Symbols.h"
#include "Design/Theme.h"
#include "Features/Monitor/Fans/FanController.h"
#include "Features/Monitor/MonitorExtras.h"
#include "Features/Monitor/MonitorModule.h"
#include "Features/Monitor/MonitorPreferences.h"
#include "Features/Monitor/Views/CardSupport.h"
#include "Features/Monitor/Views/FanCurveEditor.h"
#include "Features/Monitor/Views/MonitorRows.h"
#include "Settings/FeatureToggleRow.h"
#include "Settings/SettingsBinding.h"
#include "Settings/SettingsForm.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

namespace quillmar {

namespace {

const QString kFanFooter = QStringLiteral(
    "Fan control is in beta. The fans go back to automatic when you turn this off, quit Quillmar, or if "
    "Quillmar stops responding, and whenever your computer gets too warm.");

QWidget* fanStatusLabel(const QString& text, const QString& symbol, std::optional<QColor> tint,
                        const QString& name) {
    auto* note = cardNote(text, symbol, tint);
    note->setObjectName(name);
    return note;
}

/// A status line with a second, explaining line under it.
QWidget* fanStatusWithDetail(const QString& status, const QString& symbol, const QString& detail) {
    auto* box = new QWidget;
    auto* lines = new QVBoxLayout(box);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(2);
    lines->addWidget(fanStatusLabel(status, symbol, std::nullopt, QStringLiteral("fanStatus")));
    lines->addWidget(new WrappingLabel(detail, Theme::rowSubtitle(), TextStyle::secondary));
    return box;
}

}  // namespace

FanSettingsSection::FanSettingsSection(bool featureOn, MonitorPreferences& prefs, FanController& controller,
                                       MonitorExtras& extras, FanCurve& draft, QWidget* parent)
    : QWidget(parent),
      m_featureOn(featureOn),
      m_prefs(prefs),
      m_controller(controller),
      m_extras(extras),
      m_draft(draft) {
    setObjectName(QStringLiteral("monitorFans"));
    applyFanMode = [] { MonitorModule::shared().applyFanMode(); };
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    if (m_featureOn) {
        // Fan and temperature readings at the live cadence while the section shows.
        new ExtrasClaim(this, extras, QStringLiteral("settings.fans"),
                        {ExtraMetric::fans, ExtraMetric::sensors});
        const auto count = extras.fanCount();
        controller.refreshAvailability(count ? std::optional<bool>(*count > 0) : std::nullopt);
        connect(&controller, &FanController::changed, this, [this] {
            QMetaObject::invokeMethod(
                this, [this] { rebuild(); }, Qt::QueuedConnection);
        });
        connect(&prefs.fanMode, &SettingSignals::changed, this, [this] {
            if (applyFanMode) applyFanMode();
            QMetaObject::invokeMethod(
                this, [this] { rebuild(); }, Qt::QueuedConnection);
        });
    }
    rebuild();
}

QString FanSettingsSection::statusText(const FanController& controller, const MonitorExtras& extras) {
    using Kind = FanController::AvailabilityKind;
    const auto availability = controller.availability();
    switch (availability.kind) {
        case Kind::checking: return QStringLiteral("Status");
        case Kind::noFans:
            return extras.fanless() ? QStringLiteral("This computer has no fans. It's cooled passively.")
                                    : FanProbe::unreadableText();
        case Kind::needsSignedBuild: return QStringLiteral("Setting fan speeds needs Quillmar's fan service");
        case Kind::needsApproval: return QStringLiteral("Quillmar's fan service doesn't accept this user");
        case Kind::failed: return availability.text;
        case Kind::ready:
            if (const auto message = controller.message()) return *message;
            if (controller.isControlling() && controller.appliedLevel())
                return QStringLiteral("Fans held at %1%").arg(*controller.appliedLevel());
            return {};
    }
    return {};
}

void FanSettingsSection::rebuild() {
    clearLayout(m_column);
    m_editor = nullptr;
    m_use = nullptr;
    m_warning = nullptr;
    auto* section = new FormSection(QStringLiteral("Fans"), m_featureOn ? kFanFooter : QString());
    m_column->addWidget(section);
    section->addRow(new FeatureToggleRow(FeatureID::fanControl));
    if (!m_featureOn) return;

    using Kind = FanController::AvailabilityKind;
    const auto availability = m_controller.availability();
    const QString status = statusText(m_controller, m_extras);
    switch (availability.kind) {
        case Kind::checking: {
            auto* busy = new QProgressBar;
            busy->setObjectName(QStringLiteral("fanStatusChecking"));
            busy->setRange(0, 0);
            busy->setTextVisible(false);
            busy->setFixedSize(60, 6);
            section->addLabeledRow(status, busy);
            break;
        }
        case Kind::noFans:
            section->addRow(fanStatusLabel(status, QStringLiteral("fan.slash"), std::nullopt,
                                           QStringLiteral("fanStatus")));
            break;
        case Kind::needsSignedBuild:
            section->addRow(fanStatusWithDetail(
                status, QStringLiteral("lock.shield"),
                QStringLiteral(
                    "Changing fan speeds takes a small service that runs with administrator rights; "
                    "an administrator installs it once (see Quillmar's README). Fan speeds and "
                    "temperatures still show in the panel.")));
            break;
        case Kind::needsApproval:
            section->addRow(fanStatusWithDetail(
                status, QStringLiteral("lock"),
                QStringLiteral("Only members of the fan service's group may set fan speeds. An administrator "
                               "can add you to it; then log in again.")));
            break;
        case Kind::failed: {
            auto* row = new QWidget;
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(0, 0, 0, 0);
            line->addWidget(fanStatusLabel(status, QStringLiteral("exclamationmark.triangle"),
                                           Theme::orange(), QStringLiteral("fanStatus")),
                            1);
            auto* retry = new QPushButton(QStringLiteral("Try again"));
            retry->setObjectName(QStringLiteral("fanTryAgain"));
            connect(retry, &QPushButton::clicked, this, [this] { m_controller.registerHelper(); });
            line->addWidget(retry);
            section->addRow(row);
            break;
        }
        case Kind::ready:
            if (m_controller.message())
                section->addRow(fanStatusLabel(status, QStringLiteral("exclamationmark.triangle"),
                                               Theme::orange(), QStringLiteral("fanStatus")));
            else if (!status.isEmpty())
                section->addRow(
                    fanStatusLabel(status, QStringLiteral("fan"), std::nullopt, QStringLiteral("fanStatus")));
            break;
    }
    if (availability.kind != Kind::ready) return;

    const QStringList modes = MonitorPreferences::fanModes();
    auto* picker = section->addPicker(
        QStringLiteral("Fans"),
        {QStringLiteral("Automatic"), QStringLiteral("Fixed speed"), QStringLiteral("Temperature curve")},
        std::max(0, int(modes.indexOf(m_prefs.fanMode.get()))), [this, modes](int index) {
            if (index >= 0 && index < modes.size()) m_prefs.fanMode.set(modes[index]);
        });
    picker->setObjectName(QStringLiteral("fanModePicker"));
    const QString mode = m_prefs.fanMode.get();
    if (mode == QLatin1String("manual")) {
        auto* box = new QWidget;
        auto* line = new QHBoxLayout(box);
        line->setContentsMargins(0, 0, 0, 0);
        auto* slider = new QSlider(Qt::Horizontal);
        slider->setObjectName(QStringLiteral("fanSpeedSlider"));
        slider->setRange(0, 20);
        slider->setFixedWidth(180);
        slider->setValue(m_prefs.fanLevel.get() / 5);
        auto* value = new TextLabel(QStringLiteral("%1%").arg(m_prefs.fanLevel.get()));
        value->setObjectName(QStringLiteral("fanSpeedValue"));
        value->setFixedWidth(44);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        connect(slider, &QSlider::valueChanged, this, [this, value](int step) {
            m_prefs.fanLevel.set(step * 5);
            value->setText(QStringLiteral("%1%").arg(step * 5));
        });
        // One level per drag reaches the fans: the one at release (a click or key is one edit).
        connect(slider, &QSlider::sliderReleased, this, [this] {
            if (applyFanMode) applyFanMode();
        });
        connect(slider, &QSlider::actionTriggered, this, [this, slider](int action) {
            if (action != QAbstractSlider::SliderMove && !slider->isSliderDown())
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        if (applyFanMode) applyFanMode();
                    },
                    Qt::QueuedConnection);
        });
        line->addWidget(slider);
        line->addWidget(value);
        section->addLabeledRow(QStringLiteral("Speed"), box);
    } else if (mode == QLatin1String("curve")) {
        m_editor =
            new FanCurveEditor(m_draft, TemperatureUnits::fromRaw(m_prefs.temperatureUnit.get()), m_extras);
        connect(m_editor, &FanCurveEditor::edited, this, [this](const FanCurve& curve) {
            m_draft = curve;
            refreshActions();
        });
        section->addRow(m_editor);
        auto* actions = new QWidget;
        auto* line = new QHBoxLayout(actions);
        line->setContentsMargins(0, 0, 0, 0);
        m_warning = fanStatusLabel(
            QStringLiteral("Temperatures must rise and speeds can't fall from one point to "
                           "the next."),
            QStringLiteral("exclamationmark.triangle"), Theme::orange(), QStringLiteral("fanCurveWarning"));
        line->addWidget(m_warning, 1);
        line->addStretch(0);
        auto* reset = new QPushButton(QStringLiteral("Reset"));
        reset->setObjectName(QStringLiteral("fanCurveReset"));
        connect(reset, &QPushButton::clicked, this, [this] {
            m_draft = FanCurve::defaultCurve();
            m_editor->setCurve(m_draft);
            refreshActions();
        });
        m_use = new QPushButton(QStringLiteral("Use this curve"));
        m_use->setObjectName(QStringLiteral("fanCurveUse"));
        m_use->setDefault(true);
        connect(m_use, &QPushButton::clicked, this, [this] {
            if (!m_draft.isValid()) return;
            m_prefs.fanCurve.set(m_draft.encoded());
            if (applyFanMode) applyFanMode();
            refreshActions();
        });
        line->addWidget(reset);
        line->addWidget(m_use);
        section->addRow(actions);
        refreshActions();
    }
    auto* resume = section->addToggle(QStringLiteral("Keep my fan setting after sleep and restart"),
                                      m_prefs.fanResumeAfterWake.get(), {});
    resume->setObjectName(QStringLiteral("fanResume"));
    bindSwitch(resume, m_prefs.fanResumeAfterWake);
}

void FanSettingsSection::refreshActions() {
    const bool valid = m_draft.isValid();
    if (m_warning) m_warning->setVisible(!valid);
    if (m_use) {
        m_use->setEnabled(valid && !(m_draft == FanCurve::fromStored(m_prefs.fanCurve.get())));
    }
}

}  // namespace quillmar
