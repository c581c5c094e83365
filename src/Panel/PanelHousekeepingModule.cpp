#include "Panel/PanelHousekeepingModule.h"

#include "Features/QuickToggles/QuickToggles.h"
#include "Panel/PanelRules.h"
#include "Panel/PanelTileLabel.h"
#include "Panel/PanelView.h"

#include <QHBoxLayout>
#include <QPointer>

namespace quillmar {

PanelHousekeepingModule::PanelHousekeepingModule(QuickToggles& toggles, QWidget* parent)
    : QWidget(parent), m_toggles(toggles) {
    setObjectName(QStringLiteral("housekeeping"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_trash = new PanelTileButton(
        {QStringLiteral("Empty Trash"), QStringLiteral("Asks first"), QStringLiteral("trash"), false});
    m_trash->setObjectName(QStringLiteral("tileEmptyTrash"));
    m_trash->setReportsState(false);
    QPointer<PanelHousekeepingModule> self = this;
    m_trash->setAction([self] {
        if (!self) return;
        // The panel goes first so the confirmation is not hidden behind it.
        PanelView::closePanel(self);
        self->m_toggles.emptyTrash();
    });
    m_eject = new PanelTileButton({});
    m_eject->setObjectName(QStringLiteral("tileEject"));
    m_eject->setReportsState(false);
    m_eject->setAction([self] {
        if (self) self->m_toggles.ejectAll();
    });
    row->addWidget(m_trash, 1);
    row->addWidget(m_eject, 1);
    connect(&m_toggles, &QuickToggles::changed, this, &PanelHousekeepingModule::refresh);
    refresh();
}

void PanelHousekeepingModule::refresh() {
    const int count = m_toggles.ejectableCount();
    m_eject->setLabel({HousekeepingText::ejectTitle(count), HousekeepingText::ejectDetail(count),
                       QStringLiteral("eject"), false});
    // A disabled tile is drawn faded and ignores clicks.
    m_eject->setEnabled(count > 0);
}

}  // namespace quillmar
