#include "Panel/PermissionRow.h"

#include "Core/Permissions.h"
#include "Design/RowLabel.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"
#include "Settings/SettingsEnvironment.h"
#include "Settings/SettingsForm.h"
#include "Settings/SettingsPermissions.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace quillmar {

namespace {
QString purpose(PermissionKind kind) {
    switch (kind) {
        case PermissionKind::accessibility: return u"Needed to move windows and to paste into other apps."_s;
        case PermissionKind::screenRecording: return u"Needed to read the part of the screen you select."_s;
        case PermissionKind::fullDiskAccess: return u"Needed to look into protected folders."_s;
    }
    return {};
}
QString symbolOf(PermissionKind kind) {
    switch (kind) {
        case PermissionKind::accessibility: return u"accessibility"_s;
        case PermissionKind::screenRecording: return u"rectangle.dashed.badge.record"_s;
        case PermissionKind::fullDiskAccess: return u"externaldrive.badge.checkmark"_s;
    }
    return {};
}
}  // namespace

PermissionRow::PermissionRow(PermissionKind kind, QWidget* parent)
    : PermissionRow(kind, SettingsEnvironment::current().permissions, parent) {}

PermissionRow::PermissionRow(PermissionKind kind, Permissions* permissions, QWidget* parent)
    : QWidget(parent), m_kind(kind), m_permissions(permissions) {
    setObjectName(u"permissionRow."_s + permissionTitle(kind));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 7, 0, 7);
    layout->setSpacing(12);
    layout->addWidget(new IconBadge(symbolOf(kind), Theme::orange(), 26, this), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    texts->addWidget(new TextLabel(permissionTitle(kind), Theme::rowTitle(), TextStyle::primary, this));
    auto* detail = new WrappingLabel(purpose(kind), Theme::rowSubtitle(), TextStyle::secondary, this);
    detail->setMaxLines(0);
    texts->addWidget(detail);
    layout->addLayout(texts, 1);
    m_button = new QPushButton(u"Allow…"_s, this);
    m_button->setObjectName(u"allow"_s);
    connect(m_button, &QPushButton::clicked, this, [this] {
        if (m_permissions) m_permissions->request(m_kind);
    });
    layout->addWidget(m_button, 0, Qt::AlignVCenter);
}

PermissionRow::~PermissionRow() { setWatching(false); }

void PermissionRow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    setWatching(true);
}

void PermissionRow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    setWatching(false);
}

void PermissionRow::setWatching(bool on) {
    if (on == m_watching || !m_permissions) return;
    m_watching = on;
    if (on)
        m_permissions->beginWatching(std::nullopt);
    else
        m_permissions->endWatching();
}

}  // namespace quillmar
