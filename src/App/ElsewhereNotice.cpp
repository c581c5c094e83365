#include "App/ElsewhereNotice.h"

#include "Design/ConfirmationDialog.h"

#include <QEventLoop>
#include <QTimer>

namespace quillmar::ElsewhereNotice {

QString message(const QString& runningDisplay, const QString& shown) {
    const QString where =
        shown.isEmpty()
            ? QStringLiteral("It runs for you on display %1.").arg(runningDisplay)
            : QStringLiteral("It runs for you on display %1, where %2.").arg(runningDisplay, shown);
    return where + QStringLiteral(" Quit it there to run it on this display.");
}

void show(const QString& runningDisplay, const QString& shown) {
    ConfirmationDialog box(ConfirmationDialog::Symbol::information,
                           QStringLiteral("Quillmar is already running"), message(runningDisplay, shown),
                           {{QStringLiteral("OK"), ConfirmationDialog::Role::primary}});
    box.setObjectName(QStringLiteral("elsewhereNotice"));
    box.setWindowTitle(QStringLiteral("Quillmar is already running"));
    QEventLoop loop;
    QObject::connect(&box, &ConfirmationDialog::answered, &loop, &QEventLoop::quit);
    QObject::connect(&box, &QDialog::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(kShownMs, &loop, &QEventLoop::quit);
    box.present();
    loop.exec();
}

}  // namespace quillmar::ElsewhereNotice
