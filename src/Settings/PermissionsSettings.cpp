#include "Settings/PermissionsSettings.h"

#include "Core/FeatureStore.h"
#include "Core/Permissions.h"
#include "Design/ColumnRow.h"
#include "Design/Symbols.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"
#include "Settings/SettingsPermissions.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace quillmar {

namespace {
const std::vector<PermissionKind>& allKinds() {
    static const std::vector<PermissionKind> kinds{
        PermissionKind::accessibility, PermissionKind::screenRecording, PermissionKind::fullDiskAccess};
    return kinds;
}

}  // namespace

QString PermissionsSettings::symbolOf(PermissionKind kind) {
    switch (kind) {
        case PermissionKind::accessibility: return u"accessibility"_s;
        case PermissionKind::screenRecording: return u"rectangle.dashed.badge.record"_s;
        case PermissionKind::fullDiskAccess: return u"externaldrive.badge.checkmark"_s;
    }
    return {};
}

QString PermissionsSettings::descriptionOf(PermissionKind kind) {
    switch (kind) {
        case PermissionKind::accessibility:
            return u"Lets Quillmar move windows and paste into the app you were using."_s;
        case PermissionKind::screenRecording:
            return u"Lets Quillmar read text and QR codes from the part of the screen you select."_s;
        case PermissionKind::fullDiskAccess:
            return u"Optional. Lets the uninstaller find leftovers in protected folders, shows the Trash "
                   u"size and "
                   u"reads the files chat apps saved."_s;
    }
    return {};
}

QString PermissionsSettings::unavailableStatusOf(const Permissions* permissions, PermissionKind kind) {
    // What the desktop does through its own way is not called unavailable.
    return permissions && permissions->worksThroughDesktop(kind) ? u"Through the portal"_s
                                                                 : u"Not available"_s;
}

PermissionsSettings::PermissionsSettings(QWidget* parent)
    : SettingsForm(parent), m_env(SettingsEnvironment::current()) {
    setObjectName(u"permissionsSettings"_s);
    // First: it says why several permissions below cannot be given here.
    refreshDesktopLimitations();
    for (PermissionKind kind : allKinds()) {
        auto* row = new QWidget;
        row->setObjectName(u"permission."_s + permissionTitle(kind));
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 10, 0, 10);
        layout->setSpacing(12);
        Row r{
            kind,   new IconTile(symbolOf(kind), false, 30, row), nullptr, nullptr, nullptr, nullptr, nullptr,
            nullptr};
        layout->addWidget(r.tile, 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(new TextLabel(permissionTitle(kind), Theme::rowTitle(), TextStyle::primary, row));
        auto* description =
            new WrappingLabel(descriptionOf(kind), Theme::rowSubtitle(), TextStyle::secondary, row);
        description->setMaxLines(0);
        texts->addWidget(description);
        r.usedBy = new WrappingLabel({}, Theme::rowSubtitle(), TextStyle::tertiary, row);
        r.usedBy->setObjectName(u"usedBy"_s);
        r.usedBy->setMaxLines(0);
        texts->addWidget(r.usedBy);
        auto* reason = new WrappingLabel({}, Theme::rowSubtitle(), TextStyle::secondary, row);
        reason->setObjectName(u"unavailableReason"_s);
        reason->setMaxLines(0);
        r.reason = reason;
        texts->addWidget(reason);
        layout->addLayout(texts, 1);

        r.relaunch = new QPushButton(u"Relaunch to finish"_s, row);
        r.relaunch->setObjectName(u"relaunch"_s);
        r.relaunch->setDefault(true);
        r.relaunch->setToolTip(
            u"The system applies a new screen capture permission after Quillmar restarts"_s);
        connect(r.relaunch, &QPushButton::clicked, this, [this] {
            if (m_env.relaunch) m_env.relaunch();
        });
        layout->addWidget(r.relaunch, 0, Qt::AlignVCenter);

        r.allowed = new QWidget(row);
        r.allowed->setObjectName(u"allowed"_s);
        auto* al = new QHBoxLayout(r.allowed);
        al->setContentsMargins(0, 0, 0, 0);
        al->setSpacing(4);
        auto* check = new QLabel(r.allowed);
        check->setPixmap(
            Symbols::pixmap(u"checkmark.circle.fill"_s, 16, Theme::green(), devicePixelRatioF()));
        al->addWidget(check);
        auto* allowedText = new TextLabel(u"Allowed"_s, Theme::rowTitle(), TextStyle::custom, r.allowed);
        allowedText->setColor(Theme::green());
        al->addWidget(allowedText);
        layout->addWidget(r.allowed, 0, Qt::AlignVCenter);

        r.allow = new QPushButton(u"Allow…"_s, row);
        r.allow->setObjectName(u"allow"_s);
        connect(r.allow, &QPushButton::clicked, this, [this, kind] {
            if (m_env.permissions) m_env.permissions->request(kind);
        });
        layout->addWidget(r.allow, 0, Qt::AlignVCenter);
        r.unavailable = new TextLabel(u"Not available"_s, Theme::rowTitle(), TextStyle::secondary, row);
        r.unavailable->setObjectName(u"unavailable"_s);
        layout->addWidget(r.unavailable, 0, Qt::AlignVCenter);

        addSection()->addRow(row);
        m_rows.push_back(r);
    }
    auto* last =
        addSection({},
                   u"Use this if a permission shows as allowed in system settings but a feature still "
                   u"can't use it. It happens after updates."_s);
    m_reset = new QPushButton(u"Reset permissions and ask again"_s);
    m_reset->setObjectName(u"resetPermissions"_s);
    connect(m_reset, &QPushButton::clicked, this, [this] {
        if (m_env.permissions) m_env.permissions->resetAndRequest();
    });
    auto* holder = new QWidget;
    auto* hl = new QHBoxLayout(holder);
    hl->setContentsMargins(0, 6, 0, 6);
    hl->addWidget(m_reset);
    hl->addStretch(1);
    last->addRow(holder);
    // Nothing to reset where the session keeps no grants.
    last->setVisible(m_env.permissions && m_env.permissions->canAsk());

    onPermissionsChanged(m_env.permissions, this, [this] { refresh(); });
    if (m_env.features) {
        connect(m_env.features, &FeatureStore::enabledChanged, this, &PermissionsSettings::refresh);
        connect(m_env.features, &FeatureStore::availabilityChanged, this,
                &PermissionsSettings::refreshDesktopLimitations);
    }
    refresh();
}

void PermissionsSettings::refreshDesktopLimitations() {
    std::vector<Platform::DesktopSession::Limitation> limits =
        m_env.desktopLimitations ? m_env.desktopLimitations() : Platform::DesktopSession::limitations();
    // Features whose own module knows they cannot work here come after the desktop's facilities.
    for (FeatureID f : FeatureCatalog::allFeatures())
        if (const QString why = m_env.unavailableReason(f); !why.isEmpty()) limits.push_back({title(f), why});
    QStringList texts;
    for (const auto& limit : limits) texts << limit.title << limit.reason;
    if (m_limits && texts == m_limitTexts) return;
    m_limitTexts = texts;
    if (m_limits) {
        // Later: a question of the section's own may still be running.
        m_limits->hide();
        m_limits->deleteLater();
        m_limits = nullptr;
    }
    if (limits.empty()) return;
    auto* section = new FormSection(u"Not available on this desktop"_s,
                                    u"These need something that this desktop does not offer to apps."_s);
    m_limits = section;
    // At the top of the page, above the permissions it explains.
    if (auto* layout = qobject_cast<QBoxLayout*>(body()->layout())) layout->insertWidget(0, section);
    section->setObjectName(u"desktopLimitations"_s);
    for (const auto& limit : limits) {
        auto* row = new QWidget;
        row->setObjectName(u"limitation."_s + limit.title);
        auto* texts = new QVBoxLayout(row);
        texts->setContentsMargins(0, 8, 0, 8);
        texts->setSpacing(2);
        texts->addWidget(new TextLabel(limit.title, Theme::rowTitle(), TextStyle::primary, row));
        auto* reason = new WrappingLabel(limit.reason, Theme::rowSubtitle(), TextStyle::secondary, row);
        reason->setObjectName(u"reason"_s);
        reason->setMaxLines(0);
        texts->addWidget(reason);
        section->addRow(row);
    }
}

QString PermissionsSettings::usedByText(PermissionKind kind) const {
    if (!m_env.features) return {};
    QStringList titles;
    for (FeatureID f : usedBy(kind, *m_env.features)) titles << title(f);
    return titles.isEmpty() ? QString() : u"Used by "_s + titles.join(u", "_s);
}

QString PermissionsSettings::statusText(PermissionKind kind) const {
    for (const Row& r : m_rows) {
        if (r.kind != kind) continue;
        if (!r.relaunch->isHidden()) return r.relaunch->text();
        if (!r.allowed->isHidden()) return u"Allowed"_s;
        if (!r.unavailable->isHidden()) return r.unavailable->text();
        return r.allow->text();
    }
    return {};
}

void PermissionsSettings::refresh() {
    for (Row& r : m_rows) {
        const bool granted = m_env.permissions && m_env.permissions->isGranted(r.kind);
        const bool relaunch = r.kind == PermissionKind::screenRecording && granted &&
                              m_env.screenCapturePreflight && !m_env.screenCapturePreflight();
        r.tile->setOn(granted);
        const QString used = usedByText(r.kind);
        r.usedBy->setText(used);
        r.usedBy->setVisible(!used.isEmpty());
        r.relaunch->setVisible(relaunch);
        // Where the session cannot grant it, asking would only open an empty promise.
        const QString reason =
            granted || !m_env.permissions ? QString() : m_env.permissions->unavailableReason(r.kind);
        r.reason->setText(reason);
        r.reason->setVisible(!reason.isEmpty());
        r.allowed->setVisible(!relaunch && granted);
        r.allow->setVisible(!relaunch && !granted && reason.isEmpty());
        r.unavailable->setVisible(!relaunch && !granted && !reason.isEmpty());
        r.unavailable->setText(unavailableStatusOf(m_env.permissions, r.kind));
    }
}

QPixmap appIcon(int size, qreal dpr) {
    const QIcon windowIcon = QApplication::windowIcon();
    if (!windowIcon.isNull()) return windowIcon.pixmap(QSize(size, size), dpr);
    QPixmap pm(QSize(size, size) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(size * 0.06, size * 0.06, size * 0.88, size * 0.88);
    p.fillPath(Theme::continuousRect(r, r.width() * 0.23), Theme::gradient(Theme::accent(), r));
    Symbols::paint(p, r, u"gearshape"_s, Theme::onAccent(), size * 0.42);
    return pm;
}

AboutSettings::AboutSettings(QWidget* parent) : SettingsForm(parent) {
    setObjectName(u"aboutSettings"_s);
    auto* top = new QWidget;
    auto* layout = new QHBoxLayout(top);
    layout->setContentsMargins(0, 8 + 6, 0, 8 + 6);
    layout->setSpacing(16);
    auto* icon = new QLabel(top);
    icon->setPixmap(appIcon(64, devicePixelRatioF()));
    icon->setFixedSize(64, 64);
    layout->addWidget(icon);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(new TextLabel(u"Quillmar"_s, Theme::windowTitle(), TextStyle::primary, top));
    auto* version = new TextLabel(u"Version "_s + appVersion(), Theme::font(13), TextStyle::secondary, top);
    version->setObjectName(u"aboutVersion"_s);
    texts->addWidget(version);
    texts->addWidget(new TextLabel(u"Small tools, one quiet menu-bar icon."_s, Theme::font(13),
                                   TextStyle::secondary, top));
    layout->addLayout(texts, 1);
    addSection()->addRow(top);

    auto* privacy = new WrappingLabel(
        u"Quillmar works on your computer. No account, no analytics, no tracking: your clipboard, notes and "
        u"settings "
        u"never leave this computer. "
        u"It has no update check of its own. The only requests it makes unasked are App updates' daily "
        u"look at your apps' update feeds and Flatpak remotes, while that feature is on; the title and icon "
        u"of a link in your clipboard history, with Clipboard's link previews on (they start off); and the "
        u"cover picture a music player names on the web, for the island's Now playing. When you ask, the "
        u"Connection card's Show fetches your public address from cloudflare.com/cdn-cgi/trace and the "
        u"speed test measures against the server set in its settings. None of them sends more than the "
        u"request itself."_s,
        Theme::font(13), TextStyle::secondary);
    privacy->setObjectName(u"privacyStatement"_s);
    auto* privacyRow = new QWidget;
    auto* privacyLayout = new QVBoxLayout(privacyRow);
    privacyLayout->setContentsMargins(0, 8, 0, 8);
    privacyLayout->addWidget(privacy);
    addSection(u"Privacy"_s)->addRow(privacyRow);
}

}  // namespace quillmar
