#pragma once

#include "Core/StoreNotice.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>

class QWidget;

namespace quillmar {

class ConfirmationDialog;

/// Shows what stores tell the user (`StoreNotice`): a window of its own that
/// says what was set aside and where the copy is kept, or which file cannot
/// be saved, in the application's own alert. Problems told while it is open join
/// it, so none hides another. It stays above other windows until it is closed, and
/// belongs to the window that `keepAbove` names (the onboarding, which a reset of
/// the settings brings back).
class StoreNoticeWindow : public QObject {
    Q_OBJECT
public:
    /// Watches `notice` and shows at once what was told before (while the stores loaded).
    explicit StoreNoticeWindow(StoreNotice& notice = StoreNotice::shared(), QObject* parent = nullptr);
    ~StoreNoticeWindow() override;

    /// The window the notice must stay above, or null.
    std::function<QWidget*()> keepAbove;
    /// Puts an open notice above `keepAbove()` again (call when that window opens).
    void restack();

    /// The notice on screen, if any.
    ConfirmationDialog* box() const;

private:
    void show(const StoreProblem& problem);

    QPointer<ConfirmationDialog> m_box;
    QStringList m_messages;
};

}  // namespace quillmar
