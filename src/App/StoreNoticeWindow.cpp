#include "App/StoreNoticeWindow.h"

#include "Design/ConfirmationDialog.h"

#include <QWindow>

namespace quillmar {

StoreNoticeWindow::StoreNoticeWindow(StoreNotice& notice, QObject* parent) : QObject(parent) {
    for (const StoreProblem& problem : notice.problems()) show(problem);
    connect(&notice, &StoreNotice::told, this, &StoreNoticeWindow::show);
}

StoreNoticeWindow::~StoreNoticeWindow() {
    if (m_box) m_box->deleteLater();
}

ConfirmationDialog* StoreNoticeWindow::box() const { return m_box; }

void StoreNoticeWindow::show(const StoreProblem& problem) {
    if (!m_box) {
        m_box = new ConfirmationDialog(ConfirmationDialog::Symbol::warning, {}, {},
                                       {{QStringLiteral("OK"), ConfirmationDialog::Role::primary}});
        m_box->setObjectName(QStringLiteral("storeNotice"));
        m_box->setAttribute(Qt::WA_DeleteOnClose);
        m_messages.clear();
        connect(m_box, &QObject::destroyed, this, [this] { m_messages.clear(); });
    }
    m_messages.append(problem.message());
    // One problem speaks for itself; several share a headline and keep every explanation.
    m_box->setText(m_messages.size() == 1 ? problem.title()
                                          : QStringLiteral("Some of your data couldn't be read or saved"));
    m_box->setInformativeText(m_messages.join(QStringLiteral("\n\n")));
    restack();
}

void StoreNoticeWindow::restack() {
    if (!m_box) return;
    QWidget* above = keepAbove ? keepAbove() : nullptr;
    m_box->winId();  // the native window, so the window manager can be told whose it is
    QWindow* owner = above && above->isVisible() ? above->windowHandle() : nullptr;
    if (m_box->windowHandle()->transientParent() != owner) {
        // A window that belongs to another stays above it; the window manager
        // reads that when the notice is mapped, hence hidden and shown again.
        const bool wasVisible = m_box->isVisible();
        if (wasVisible) m_box->hide();
        m_box->windowHandle()->setTransientParent(owner);
    }
    m_box->present();
}

}  // namespace quillmar
