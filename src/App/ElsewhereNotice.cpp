#include "App/ElsewhereNotice.h"

#include "Design/ConfirmationDialog.h"

#include <QEventLoop>
#include <QTimer>

namespace quillmar::ElsewhereNotice {

QString message(const QString& runningDisplay) {
    return QStringLiteral(
               "It runs for you on display %1, where its panel just opened. Quit it there to "
               "run it on this display.")
        .arg(runningDisplay);
}

void show(const QString& runningDisplay) {
    ConfirmationDialog box(ConfirmationDialog::Symbol::information,
                           QStringLiteral("Quillmar is already running"), message(runningDisplay),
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
