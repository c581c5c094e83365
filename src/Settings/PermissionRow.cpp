#include "Settings/PermissionRow.h"

#include "Core/Permissions.h"
#include "Design/PressableButton.h"
#include "Design/RowLabel.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"
#include "Settings/PermissionText.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace quillmar {

namespace {

// The small prominent "Allow" capsule.
class AllowButton : public PressableButton {
public:
    AllowButton() : PressableButton(0.96, false, 11) {
        setText(QStringLiteral("Allow"));
        setAccessibleName(QStringLiteral("Allow"));
        setFixedSize(sizeHint());
    }
    QSize sizeHint() const override { return QSize(58, 22); }

protected:
    void paintLabel(QPainter& p, const QRectF& rect) override {
        p.fillPath(Theme::capsule(rect), Theme::gradient(Theme::accent(), rect));
        p.setPen(Theme::onAccent());
        p.setFont(Theme::font(11, QFont::DemiBold));
        p.drawText(rect, Qt::AlignCenter, text());
    }
    QPainterPath hitShape() const override { return Theme::capsule(QRectF(rect())); }
};

}  // namespace

PermissionRow::PermissionRow(PermissionKind kind, Permissions& permissions, QWidget* parent)
    : QWidget(parent), m_permissions(permissions) {
    setObjectName(QStringLiteral("permissionRow.") + PermissionText::id(kind));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(12);
    row->addWidget(new IconBadge(PermissionText::badgeSymbol(kind), Theme::orange(), 26), 0,
                   Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    auto* title = new TextLabel(PermissionText::title(kind), Theme::rowTitle());
    // Where asking cannot grant it, the row says why instead of offering a button that can't help.
    const QString reason = permissions.unavailableReason(kind);
    auto* explanation = new TextLabel(reason.isEmpty() ? PermissionText::explanation(kind) : reason,
                                      Theme::rowSubtitle(), TextStyle::secondary);
    explanation->setObjectName(QStringLiteral("permissionExplanation"));
    explanation->setMaxLines(reason.isEmpty() ? 2 : 3);
    texts->addWidget(title);
    texts->addWidget(explanation);
    row->addLayout(texts, 1);
    if (!reason.isEmpty()) return;
    auto* allow = new AllowButton;
    allow->setObjectName(QStringLiteral("permissionAllow"));
    allow->setAction([this, kind] { m_permissions.request(kind); });
    row->addWidget(allow, 0, Qt::AlignVCenter);
}

PermissionRow::~PermissionRow() { setWatching(false); }

void PermissionRow::setWatching(bool on) {
    if (on == m_watching) return;
    m_watching = on;
    if (on) {
        m_permissions.beginWatching();
    } else {
        m_permissions.endWatching();
    }
}

void PermissionRow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    setWatching(true);
}

void PermissionRow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    setWatching(false);
}

}  // namespace quillmar
