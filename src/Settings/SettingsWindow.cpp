#include "Settings/SettingsWindow.h"

#include "Core/FloatingPanel.h"

#include "Core/FeatureStore.h"
#include "Core/Permissions.h"
#include "Design/ColumnRow.h"
#include "Design/ColumnSearchField.h"
#include "Design/ColumnWindow.h"
#include "Design/EmptyState.h"
#include "Design/Motion.h"
#include "Design/Symbols.h"
#include "Design/Theme.h"
#include "Settings/SettingsFeatureRow.h"
#include "Settings/SettingsInspector.h"
#include "Settings/SettingsPermissions.h"
#include "Settings/SettingsRailButton.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace quillmar {

namespace {

/// A pane filled with one of the window tones.
class TonedPane : public QWidget {
public:
    enum class Tone { column, pane };
    TonedPane(Tone tone, QWidget* parent = nullptr) : QWidget(parent), m_tone(tone) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), m_tone == Tone::column ? WindowTone::column() : WindowTone::pane());
    }

private:
    Tone m_tone;
};

class Divider : public QWidget {
public:
    Divider() { setFixedWidth(1); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Theme::separator());
    }
};

/// The rail's small separator between the application button and the categories.
class RailSeparator : public QWidget {
public:
    RailSeparator() { setFixedSize(22, 13); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(QRectF(0, 6, 22, 1), Theme::primary(0.10));
    }
};

QString railIdentity(const SettingsRail& rail) {
    return rail.isApp() ? u"app"_s : u"category."_s + rawValue(*rail.category);
}

}  // namespace

/// The rail: its tone, and the accent highlight that slides to the selected button.
class SettingsRailStrip : public QWidget {
public:
    explicit SettingsRailStrip(QWidget* parent = nullptr) : QWidget(parent) {
        setFixedWidth(78);
        m_y = new SpringValue(-1, Motion::calm(), this);
        m_y->setReducedEase(Motion::reducedTabChange());
        connect(m_y, &SpringValue::valueChanged, this, qOverload<>(&QWidget::update));
    }
    void moveHighlight(QWidget* button, bool animated) {
        m_target = button;
        if (!button) return update();
        const double y = button->y();
        if (animated && m_y->value() >= 0 && isVisible())
            m_y->animateTo(y);
        else
            m_y->jumpTo(y);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(rect(), WindowTone::rail());
        if (!m_target) return;
        // Layout may have moved the button since the target was set.
        const double y = m_y->isAnimating() ? m_y->value() : m_target->y();
        const QRectF r(m_target->x(), y, m_target->width(), m_target->height());
        const auto path = Theme::continuousRect(r, 10);
        p.fillPath(path.translated(0, 1), QColor(0, 0, 0, 36));
        p.fillPath(path, Theme::accent());
    }
    void resizeEvent(QResizeEvent*) override {
        if (m_target) m_y->jumpTo(m_target->y());
    }

private:
    SpringValue* m_y;
    QPointer<QWidget> m_target;
};

SettingsWindow::SettingsWindow(std::optional<SettingsSelection> initial, QWidget* parent)
    : QWidget(parent), m_env(SettingsEnvironment::current()), m_initial(std::move(initial)) {
    setObjectName(u"settingsWindow"_s);
    // A floating panel that cannot clear the whole window leaves the rail and the list whole.
    setProperty(FloatingPanel::kKeepClearProperty, QStringList{u"settingsRail"_s, u"settingsColumn"_s});
    setWindowTitle(u"Quillmar Settings"_s);
    resize(980, 660);
    setMinimumSize(860, 600);

    auto* body = new QHBoxLayout(this);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);

    // Rail.
    m_rail = new SettingsRailStrip(this);
    m_rail->setObjectName(u"settingsRail"_s);
    auto* railLayout = new QVBoxLayout(m_rail);
    railLayout->setContentsMargins(0, 42, 0, 12);
    railLayout->setSpacing(4);
    railLayout->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    auto addRailButton = [&](const SettingsRail& rail, const QString& symbol, const QString& title) {
        auto* button = new SettingsRailButton(symbol, title, m_rail);
        button->setObjectName(u"rail."_s + railIdentity(rail));
        button->setAction([this, rail] { pick(rail); });
        railLayout->addWidget(button, 0, Qt::AlignHCenter);
        m_railButtons.emplace_back(rail, button);
    };
    addRailButton(SettingsRail::app(), u"gearshape"_s, u"Quillmar"_s);
    railLayout->addWidget(new RailSeparator, 0, Qt::AlignHCenter);
    for (FeatureCategory c : FeatureCatalog::allCategories())
        addRailButton(SettingsRail::of(c), symbol(c), title(c));
    railLayout->addStretch(1);
    body->addWidget(m_rail);
    body->addWidget(new Divider);

    // List column.
    auto* column = new TonedPane(TonedPane::Tone::column, this);
    column->setObjectName(u"settingsColumn"_s);
    column->setFixedWidth(272);
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);
    m_title = new ColumnTitle(u"Quillmar"_s, QString(), nullptr, column);
    columnLayout->addWidget(m_title);
    auto* searchHolder = new QWidget(column);
    auto* searchLayout = new QHBoxLayout(searchHolder);
    searchLayout->setContentsMargins(12, 12, 12, 6);
    m_search = new ColumnSearchField(
        u"Search features"_s, {},
        [this](const QString& text) {
            if (text == m_nav.query()) return;
            m_nav.setQuery(text);
            refreshHeader();
            rebuildList();
        },
        searchHolder);
    m_search->setObjectName(u"searchField"_s);
    searchLayout->addWidget(m_search);
    columnLayout->addWidget(searchHolder);
    m_scroll = new QScrollArea(column);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setStyleSheet(u"QScrollArea { background: transparent; }"_s);
    columnLayout->addWidget(m_scroll, 1);
    body->addWidget(column);
    body->addWidget(new Divider);

    // Inspector.
    m_inspectorArea = new TonedPane(TonedPane::Tone::pane, this);
    m_inspectorArea->setObjectName(u"settingsInspector"_s);
    auto* inspectorLayout = new QVBoxLayout(m_inspectorArea);
    inspectorLayout->setContentsMargins(0, 0, 0, 0);
    body->addWidget(m_inspectorArea, 1);

    auto* find = new QShortcut(QKeySequence::Find, this);
    connect(find, &QShortcut::activated, this, [this] { m_search->setFocused(true); });

    connect(&OpenSettingsNotification::shared(), &OpenSettingsNotification::posted, this, [this] {
        if (m_env.routedSelection) apply(m_env.routedSelection(), true);
    });
    if (m_env.features) {
        connect(m_env.features, &FeatureStore::enabledChanged, this, [this] {
            refreshHeader();
            refreshRail();
        });
        connect(m_env.features, &FeatureStore::availabilityChanged, this, [this] {
            refreshHeader();
            refreshRail();
        });
    }
    onPermissionsChanged(m_env.permissions, this, [this] {
        refreshRail();
        if (m_nav.rail().isApp() && !m_nav.isSearching()) rebuildList();
    });
    connect(&Theme::notifier(), &ThemeNotifier::appearanceChanged, this, qOverload<>(&QWidget::update));
    refreshAll(false);
}

SettingsWindow::~SettingsWindow() = default;

void SettingsWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_appliedInitial) return;
    m_appliedInitial = true;
    if (m_initial)
        apply(*m_initial, false);
    else if (m_env.routedSelection)
        apply(m_env.routedSelection(), false);
}

void SettingsWindow::apply(const SettingsSelection& selection, bool animated) {
    m_appliedInitial = true;
    m_nav.apply(selection, m_env.modulePages());
    refreshAll(animated);
}

void SettingsWindow::pick(const SettingsRail& rail) {
    const bool moved = m_nav.pick(rail);
    if (moved) m_env.playHaptic(HapticPattern::generic);
    refreshAll(true);
}

void SettingsWindow::select(FeatureID feature) {
    if (m_nav.select(feature)) refreshAll(true);
}

void SettingsWindow::selectAppEntry(const SettingsAppEntry& entry) {
    if (m_nav.setAppEntry(entry)) refreshAll(true);
}

void SettingsWindow::setQuery(const QString& query) {
    m_search->setText(query);
    if (query == m_nav.query()) return;
    m_nav.setQuery(query);
    refreshHeader();
    rebuildList();
}

SettingsRailButton* SettingsWindow::railButton(const SettingsRail& rail) const {
    for (const auto& [r, button] : m_railButtons)
        if (r == rail) return button;
    return nullptr;
}

void SettingsWindow::refreshAll(bool animated) {
    if (m_search->text() != m_nav.query()) m_search->setText(m_nav.query());
    refreshRail(animated);
    refreshHeader();
    rebuildList(animated);
    rebuildInspector(animated);
}

bool SettingsWindow::permissionBadge() const {
    return m_env.features && m_env.permissions && anyPermissionMissing(*m_env.features, *m_env.permissions);
}

void SettingsWindow::refreshRail(bool animated) {
    SettingsRailButton* selected = nullptr;
    for (const auto& [rail, button] : m_railButtons) {
        const bool on = rail == m_nav.rail();
        button->setSelected(on);
        if (on) selected = button;
    }
    railButton(SettingsRail::app())->setBadge(permissionBadge());
    m_rail->moveHighlight(selected, animated);
}

void SettingsWindow::refreshHeader() {
    FeatureStore* features = m_env.features;
    // A feature that cannot work here is not on, whatever its switch was left at.
    m_header = m_nav.headerText([this, features](FeatureID f) {
        return features && features->isEnabled(f) && m_env.unavailableReason(f).isEmpty();
    });
    m_title->setTitle(m_header.title);
    m_title->setDetail(m_header.detail);
}

void SettingsWindow::rebuildList(bool animated) {
    const QString identity = m_nav.isSearching() ? u"search"_s : railIdentity(m_nav.rail());
    auto* list = new QWidget;
    list->setObjectName(u"settingsList"_s);
    list->setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(list);
    layout->setContentsMargins(8, 0, 8, 14);
    layout->setSpacing(2);
    SettingsEnvironment::Scope scope(m_env);
    auto addFeatureRows = [&](const std::vector<SettingsFeatureGroup>& groups) {
        const auto current = m_nav.inspectedFeature();
        for (const auto& group : groups) {
            layout->addWidget(new ColumnGroupTitle(group.title));
            for (FeatureID f : group.features)
                layout->addWidget(new SettingsFeatureRow(f, current == f, [this, f] { select(f); }));
        }
    };
    if (m_nav.isSearching()) {
        const auto results = m_nav.searchResults();
        if (results.empty()) {
            auto* empty =
                new EmptyState(u"magnifyingglass"_s, u"No features found"_s, u"Try another word."_s);
            empty->setObjectName(u"noFeatures"_s);
            layout->addWidget(empty);
        } else {
            addFeatureRows(results);
        }
    } else if (m_nav.rail().isApp()) {
        const auto pages = m_env.modulePages();
        const bool badge = permissionBadge();
        for (const SettingsAppEntry& entry : SettingsAppEntry::all(pages)) {
            const bool isPermissions = entry.kind() == SettingsAppEntry::Kind::page &&
                                       entry.pageValue() == SettingsPage::permissions;
            auto* row = new ColumnRow(entry.title(pages), entry.symbol(pages), entry == m_nav.appEntry(),
                                      std::nullopt, isPermissions && badge, std::nullopt,
                                      [this, entry] { selectAppEntry(entry); });
            row->setObjectName(u"appRow."_s + entry.identifier());
            layout->addWidget(row);
        }
    } else {
        addFeatureRows(settingsGroups(*m_nav.rail().category));
    }
    layout->addStretch(1);

    // A selection applied without animation (the first showing) changes the list at once.
    const bool newList = identity != m_listIdentity;
    const bool crossFade = animated && newList && !m_listIdentity.isEmpty() && isVisible();
    m_listIdentity = identity;
    const int scrollY = newList ? 0 : m_scroll->verticalScrollBar()->value();
    delete m_scroll->takeWidget();
    m_scroll->setWidget(list);
    list->setAutoFillBackground(false);  // setWidget turns it on; the column tone shows through
    m_list = list;
    m_scroll->verticalScrollBar()->setValue(scrollY);
    // The list cross-fades; with motion reduced it takes the short ease instead of jumping.
    if (crossFade) Motion::appear(list, Appearance{}, Motion::quick(), Motion::reducedTabChange());
}

void SettingsWindow::rebuildInspector(bool animated) {
    const auto feature = m_nav.inspectedFeature();
    QString identity;
    if (feature)
        identity = u"feature."_s + rawValue(*feature);
    else if (m_nav.rail().isApp())
        identity = u"entry."_s + m_nav.appEntry().identifier();
    if (identity == m_inspectorIdentity && (m_inspector || identity.isEmpty())) return;
    m_inspectorIdentity = identity;
    delete m_inspector;
    m_inspector = nullptr;
    if (identity.isEmpty()) return;  // a category without features
    SettingsEnvironment::Scope scope(m_env);
    if (feature)
        m_inspector = new SettingsFeatureInspector(*feature);
    else
        m_inspector = new SettingsAppInspector(m_nav.appEntry());
    m_inspectorArea->layout()->addWidget(m_inspector);
    // The whole inspector cross-fades; with motion reduced it takes the short ease.
    if (animated && isVisible())
        Motion::appear(m_inspector, Appearance{}, Motion::calm(), Motion::reducedTabChange());
}

}  // namespace quillmar
