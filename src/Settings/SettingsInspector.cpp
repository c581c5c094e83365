#include "Settings/SettingsInspector.h"

#include "Core/FeatureModule.h"
#include "Core/FeatureStore.h"
#include "Core/Permissions.h"
#include "Design/ColumnRow.h"
#include "Design/SymbolView.h"
#include "Design/Symbols.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"
#include "Settings/GeneralSettings.h"
#include "Settings/PermissionsSettings.h"
#include "Settings/SettingsFeatureGroup.h"
#include "Settings/SettingsForm.h"
#include "Settings/SettingsPermissions.h"
#include "Settings/ShortcutsSettings.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace quillmar {

// ---- Header and note -------------------------------------------------------

SettingsInspectorHeader::SettingsInspectorHeader(const QString& symbol, const QString& title,
                                                 const QString& subtitle, bool isOn, QWidget* detail,
                                                 QWidget* accessory, QWidget* parent)
    : QWidget(parent) {
    setObjectName(u"inspectorHeader"_s);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(28, 36, 28, 14);
    layout->setSpacing(14);
    m_tile = new IconTile(symbol, isOn, 46, this);
    layout->addWidget(m_tile, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    m_title = new TextLabel(title, Theme::font(20, QFont::DemiBold), TextStyle::primary, this);
    m_title->setObjectName(u"inspectorTitle"_s);
    texts->addWidget(m_title);
    if (!subtitle.isEmpty()) {
        auto* sub = new TextLabel(subtitle, Theme::font(12), TextStyle::secondary, this);
        sub->setObjectName(u"inspectorSubtitle"_s);
        sub->setMaxLines(2);
        texts->addWidget(sub);
    }
    if (detail) texts->addWidget(detail, 0, Qt::AlignLeft);
    layout->addLayout(texts, 1);
    layout->addSpacing(12);
    if (accessory) layout->addWidget(accessory, 0, Qt::AlignVCenter);
}

void SettingsInspectorHeader::setOn(bool on) { m_tile->setOn(on); }

QString SettingsInspectorHeader::title() const { return m_title->text(); }

SettingsInspectorNote::SettingsInspectorNote(const QString& symbol, const QString& title,
                                             const QString& message, QWidget* parent)
    : QWidget(parent) {
    setObjectName(u"inspectorNote"_s);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 70, 0, 0);
    layout->setSpacing(8);
    auto* icon = new SymbolView(symbol, 26, TextStyle::tertiary, this);
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    m_title = new TextLabel(title, Theme::rowTitle(), TextStyle::primary, this);
    m_title->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_title, 0, Qt::AlignHCenter);
    m_message = new WrappingLabel(message, Theme::rowSubtitle(), TextStyle::secondary, this);
    m_message->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_message->setMaxLines(0);
    m_message->setMaximumWidth(300);
    m_message->setMinimumWidth(300);
    layout->addWidget(m_message, 0, Qt::AlignHCenter);
    layout->addStretch(1);
}

QString SettingsInspectorNote::title() const { return m_title->text(); }

QString SettingsInspectorNote::message() const { return m_message->text(); }

// ---- Segmented picker ------------------------------------------------------

SegmentedPicker::SegmentedPicker(const QStringList& labels, QWidget* parent)
    : QWidget(parent), m_labels(labels) {
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
}

void SegmentedPicker::setCurrent(int index) {
    if (index == m_current || index < 0 || index >= m_labels.size()) return;
    m_current = index;
    update();
    Q_EMIT currentChanged(index);
}

QSize SegmentedPicker::sizeHint() const {
    const QFontMetrics fm(Theme::font(12, QFont::Medium));
    int widest = 0;
    for (const auto& l : m_labels) widest = std::max(widest, fm.horizontalAdvance(l));
    return QSize((widest + 28) * int(m_labels.size()) + 4, 26);
}

void SegmentedPicker::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.fillPath(Theme::continuousRect(r, 7), Theme::primary(0.07));
    const double w = (r.width() - 4) / m_labels.size();
    p.setFont(Theme::font(12, QFont::Medium));
    for (int i = 0; i < m_labels.size(); ++i) {
        const QRectF seg(r.left() + 2 + i * w, r.top() + 2, w, r.height() - 4);
        if (i == m_current) {
            p.fillPath(Theme::continuousRect(seg, 5),
                       Theme::isDark() ? QColor(255, 255, 255, 46) : QColor(255, 255, 255));
            p.setPen(QPen(Theme::primary(0.08), 0.5));
            p.drawPath(Theme::continuousRect(seg, 5));
        }
        p.setPen(i == m_current ? Theme::label() : Theme::secondaryLabel());
        p.drawText(seg, Qt::AlignCenter, m_labels[i]);
    }
}

void SegmentedPicker::mousePressEvent(QMouseEvent* event) {
    const double w = double(width()) / m_labels.size();
    setCurrent(std::clamp(int(event->position().x() / w), 0, int(m_labels.size()) - 1));
}

// ---- Feature inspector -----------------------------------------------------

namespace {
/// Wraps content in a scrolling form unless it already scrolls: a page that holds its own
/// form is not put in a second one (which would scroll it inside a box of its own).
QWidget* asForm(QWidget* content) {
    if (qobject_cast<QScrollArea*>(content)) return content;
    if (content->findChild<SettingsForm*>(QString(), Qt::FindDirectChildrenOnly)) return content;
    auto* form = new SettingsForm;
    form->addWidget(content);
    return form;
}
}  // namespace

SettingsFeatureInspector::SettingsFeatureInspector(FeatureID feature, QWidget* parent)
    : QWidget(parent), m_feature(feature), m_env(SettingsEnvironment::current()) {
    setObjectName(u"featureInspector."_s + rawValue(feature));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_note = new QPushButton;
    m_note->setObjectName(u"permissionNote"_s);
    m_note->setFlat(true);
    m_note->setCursor(Qt::PointingHandCursor);
    m_note->setFont(Theme::font(11.5, QFont::Medium));
    m_note->setIcon(Symbols::icon(u"exclamationmark.circle.fill"_s, 12, Theme::orange()));
    m_note->setStyleSheet(
        u"QPushButton { border: none; padding: 2px 0 0 0; text-align: left; color: %1; }"_s.arg(
            Theme::orange().name()));
    connect(m_note, &QPushButton::clicked, this, [this] {
        if (m_missing && m_env.permissions) m_env.permissions->request(*m_missing);
    });
    m_toggle = new SwitchButton;
    m_toggle->setObjectName(u"featureSwitch"_s);
    m_toggle->setAccessibleName(title(feature));
    connect(m_toggle, &QAbstractButton::clicked, this, [this](bool on) {
        if (!m_env.features) return;
        m_env.features->set(m_feature, on);
        m_env.playHaptic(HapticPattern::levelChange);
    });
    m_header = new SettingsInspectorHeader(symbol(feature), title(feature), summary(feature), false, m_note,
                                           m_toggle, this);
    layout->addWidget(m_header);

    const auto actions = shortcutActions(feature);
    if (!actions.empty()) {
        m_picker = new SegmentedPicker({u"Options"_s, u"Shortcuts"_s}, this);
        m_picker->setObjectName(u"tabPicker"_s);
        m_picker->setAccessibleName(u"Show"_s);
        auto* row = new QHBoxLayout;
        row->setContentsMargins(28, 0, 28, 2);
        row->addWidget(m_picker);
        row->addStretch(1);
        layout->addLayout(row);
        connect(m_picker, &SegmentedPicker::currentChanged, this,
                [this](int i) { setTab(i == 0 ? Tab::options : Tab::shortcuts); });
    }

    m_stack = new QStackedWidget(this);
    m_optionsHolder = new QWidget;
    auto* holderLayout = new QVBoxLayout(m_optionsHolder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    m_stack->addWidget(m_optionsHolder);
    if (!actions.empty()) {
        auto* form = new SettingsForm;
        form->setObjectName(u"featureShortcuts"_s);
        SettingsEnvironment::Scope scope(m_env);
        auto* section = form->addSection(
            {}, u"Click a shortcut to change it. Press Delete to clear it, or Esc to cancel."_s);
        for (ShortcutAction action : actions) section->addRow(new SettingsShortcutRow(action, false));
        m_stack->addWidget(form);
    }
    layout->addWidget(m_stack, 1);

    if (m_env.features) {
        const auto again = [this](FeatureID id) {
            if (id != m_feature) return;
            refreshHeader();
            rebuildOptions();
        };
        connect(m_env.features, &FeatureStore::enabledChanged, this,
                [again](FeatureID id, bool) { again(id); });
        connect(m_env.features, &FeatureStore::availabilityChanged, this, again);
    }
    onPermissionsChanged(m_env.permissions, this, [this] { refreshHeader(); });
    refreshHeader();
    rebuildOptions();
}

void SettingsFeatureInspector::setTab(Tab tab) {
    if (!m_picker) return;  // without actions the tab stays on options
    m_tab = tab;
    QSignalBlocker block(m_picker);
    m_picker->setCurrent(tab == Tab::options ? 0 : 1);
    m_stack->setCurrentIndex(tab == Tab::options ? 0 : 1);
}

void SettingsFeatureInspector::refreshHeader() {
    const bool available = m_env.unavailableReason(m_feature).isEmpty();
    const bool on = available && m_env.features && m_env.features->isEnabled(m_feature);
    m_header->setOn(on);
    m_toggle->setChecked(on);
    m_toggle->setEnabled(available);
    m_missing =
        m_env.permissions && available ? firstMissingPermission(m_feature, *m_env.permissions) : std::nullopt;
    m_note->setVisible(m_missing.has_value());
    if (m_missing) {
        const QString name = permissionTitle(*m_missing).toLower();
        m_note->setText(u"Needs "_s + name);
        m_note->setToolTip(u"Allow "_s + name + u" in system settings"_s);
    }
}

void SettingsFeatureInspector::rebuildOptions() {
    const QString reason = m_env.unavailableReason(m_feature);
    const bool on = reason.isEmpty() && m_env.features && m_env.features->isEnabled(m_feature);
    if (m_options && on == m_builtOn && reason == m_builtReason) return;
    m_builtOn = on;
    m_builtReason = reason;
    delete m_options;
    m_options = nullptr;
    const bool pageAnyway = !reason.isEmpty() && m_env.showsPageWhileUnavailable(m_feature);
    if (!reason.isEmpty() && !pageAnyway) {
        m_options = new SettingsInspectorNote(u"exclamationmark.circle"_s,
                                              title(m_feature) + u" isn't available here"_s, reason);
    } else if (!on && !pageAnyway) {
        m_options = new SettingsInspectorNote(
            u"power"_s, title(m_feature) + u" is off"_s,
            u"Turn it on to change its options. Features that are off don't run at all."_s);
    } else if (auto content = settingsContent(m_feature, m_env)) {
        SettingsEnvironment focused = m_env;
        focused.settingsFocus = m_feature;
        SettingsEnvironment::Scope scope(focused);
        m_options = asForm((*content)());
    } else {
        m_options = new SettingsInspectorNote(u"checkmark.circle"_s, u"Nothing to set up"_s,
                                              title(m_feature) + u" works as soon as it's on."_s);
    }
    m_optionsHolder->layout()->addWidget(m_options);
}

// ---- Application inspector -------------------------------------------------

QWidget* buildAppEntryContent(const SettingsAppEntry& entry, const SettingsEnvironment& env) {
    SettingsEnvironment::Scope scope(env);
    if (entry.kind() == SettingsAppEntry::Kind::module) {
        if (env.modules)
            for (FeatureModule* module : env.modules())
                for (const auto& page : module->settingsPages())
                    if (page.id == entry.moduleId() && page.content) return asForm(page.content());
        return new QWidget;
    }
    switch (entry.pageValue()) {
        case SettingsPage::shortcuts: return new ShortcutsSettings;
        case SettingsPage::permissions: return new PermissionsSettings;
        case SettingsPage::about: return new AboutSettings;
        default: return new GeneralSettings;
    }
}

SettingsAppInspector::SettingsAppInspector(const SettingsAppEntry& entry, QWidget* parent)
    : QWidget(parent), m_entry(entry) {
    setObjectName(u"appInspector."_s + entry.identifier());
    const SettingsEnvironment& env = SettingsEnvironment::current();
    const auto pages = env.modulePages();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new SettingsInspectorHeader(entry.symbol(pages), entry.title(pages), entry.subtitle(),
                                                  true, nullptr, nullptr, this));
    m_content = buildAppEntryContent(entry, env);
    layout->addWidget(m_content, 1);
}

}  // namespace quillmar
