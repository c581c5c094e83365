#include "Features/Cleaner/CleanerSettings.h"

#include "Core/FeatureStore.h"
#include "Core/WindowRouter.h"
#include "Design/BoxLayout.h"
#include "Design/TextLabel.h"
#include "Features/AppUpdates/AppsModule.h"
#include "Features/AppUpdates/Shared/AppsPreferences.h"
#include "Features/AppUpdates/Shared/AppsUI.h"
#include "Settings/SettingsForm.h"

#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace quillmar {
namespace {

/// The schedule changed: the apps module arms or stops the job again.
void reapply() { AppsModule::shared().apply(FeatureStore::shared()); }

/// A picker over fixed values of an integer preference; a stored value the list lacks is added.
QComboBox* valuePicker(FormSection* section, const QString& title, std::vector<int> values,
                       const std::function<QString(int)>& label, Setting<int>& setting, const QString& name) {
    if (std::find(values.begin(), values.end(), setting.get()) == values.end()) {
        values.push_back(setting.get());
        std::sort(values.begin(), values.end());
    }
    QStringList labels;
    for (int v : values) labels << label(v);
    const int current = int(std::find(values.begin(), values.end(), setting.get()) - values.begin());
    auto* picker = section->addPicker(title, labels, current,
                                      [values, &setting](int index) { setting.set(values[size_t(index)]); });
    picker->setObjectName(name);
    return picker;
}

void buildExcludedRows(QVBoxLayout* rows) {
    clearLater(rows);
    const QStringList excluded = AppsPreferences::shared().cleanerExcluded.get();
    if (excluded.isEmpty()) {
        rows->addWidget(
            new TextLabel(QStringLiteral("Nothing is left out."), Theme::font(13), TextStyle::secondary));
        return;
    }
    for (const QString& path : excluded) {
        auto* line = new QWidget;
        auto* l = new QHBoxLayout(line);
        l->setContentsMargins(0, 4, 0, 4);
        QString shown = path;
        if (shown.startsWith(QDir::homePath() + u'/'))
            shown.replace(0, QDir::homePath().size(), QStringLiteral("~"));
        l->addWidget(new TextLabel(shown, Theme::font(13), TextStyle::primary), 1);
        auto* remove = new QPushButton(QStringLiteral("Clean again"));
        remove->setObjectName(QStringLiteral("cleanAgain"));
        QObject::connect(remove, &QPushButton::clicked, remove, [path] {
            QStringList list = AppsPreferences::shared().cleanerExcluded.get();
            list.removeAll(path);
            AppsPreferences::shared().cleanerExcluded.set(list);
        });
        l->addWidget(remove);
        rows->addWidget(line);
    }
}

}  // namespace

QWidget* makeCleanerSettings() {
    auto& prefs = AppsPreferences::shared();
    auto* page = new QWidget;
    auto* layout = boxLayout<QVBoxLayout>(page, {}, 20);

    auto* first = new FormSection;
    auto* status = new QWidget;
    auto* row = new QHBoxLayout(status);
    row->setContentsMargins(0, 0, 0, 0);
    auto* result = new TextLabel(prefs.cleanerLastResult.get().value_or(QString()), Theme::rowSubtitle(),
                                 TextStyle::secondary);
    result->setObjectName(QStringLiteral("lastResult"));
    row->addWidget(result);
    auto* open = new QPushButton(QStringLiteral("Open Cleaner"));
    open->setObjectName(QStringLiteral("openWindow"));
    QObject::connect(open, &QPushButton::clicked, open,
                     [] { WindowRouter::shared().open(WindowRouter::Destination::cleaner); });
    row->addWidget(open);
    first->addLabeledRow(QStringLiteral("Cleaner"), status);
    QObject::connect(&prefs.cleanerLastResult, &SettingSignals::changed, result, [result] {
        result->setText(AppsPreferences::shared().cleanerLastResult.get().value_or(QString()));
    });
    layout->addWidget(first);

    auto* schedule = new FormSection(
        QStringLiteral("Schedule"),
        QStringLiteral(
            "A scheduled clean moves the recommended items to the Trash. It never touches large "
            "downloads and never empties the Trash. A run missed while the computer was off happens "
            "a few minutes after Quillmar starts."));
    const QStringList frequencies{QStringLiteral("Off"), QStringLiteral("Every day"),
                                  QStringLiteral("Every week")};
    auto* frequency = schedule->addPicker(
        QStringLiteral("Clean automatically"), frequencies, int(prefs.cleanerFrequency()), [](int index) {
            AppsPreferences::shared().setCleanerFrequency(ScheduleFrequency(index));
            reapply();
        });
    frequency->setObjectName(QStringLiteral("frequency"));
    QStringList days;
    for (int d = 1; d <= 7; ++d) days << QLocale().standaloneDayName(d == 1 ? 7 : d - 1);
    auto* weekday = schedule->addPicker(QStringLiteral("On"), days,
                                        std::clamp(prefs.cleanerWeekday.get(), 1, 7) - 1, [](int index) {
                                            AppsPreferences::shared().cleanerWeekday.set(index + 1);
                                            reapply();
                                        });
    weekday->setObjectName(QStringLiteral("weekday"));
    auto* time = new QTimeEdit(
        QTime(std::clamp(prefs.cleanerHour.get(), 0, 23), std::clamp(prefs.cleanerMinute.get(), 0, 59)));
    time->setObjectName(QStringLiteral("time"));
    time->setDisplayFormat(QStringLiteral("HH:mm"));
    QObject::connect(time, &QTimeEdit::editingFinished, time, [time] {
        AppsPreferences::shared().cleanerHour.set(time->time().hour());
        AppsPreferences::shared().cleanerMinute.set(time->time().minute());
        reapply();
    });
    QWidget* timeRow = schedule->addLabeledRow(QStringLiteral("At"), time);
    auto* notify =
        schedule->addToggle(QStringLiteral("Notify me after each scheduled clean"), prefs.cleanerNotify.get(),
                            [](bool on) { AppsPreferences::shared().cleanerNotify.set(on); });
    notify->setObjectName(QStringLiteral("notify"));
    const auto follow = [weekday, timeRow, notify] {
        const ScheduleFrequency f = AppsPreferences::shared().cleanerFrequency();
        weekday->parentWidget()->setVisible(f == ScheduleFrequency::weekly);
        timeRow->setVisible(f != ScheduleFrequency::off);
        notify->parentWidget()->setVisible(f != ScheduleFrequency::off);
    };
    follow();
    QObject::connect(&prefs.cleanerFrequencyRaw, &SettingSignals::changed, frequency, [frequency, follow] {
        QSignalBlocker block(frequency);
        frequency->setCurrentIndex(int(AppsPreferences::shared().cleanerFrequency()));
        follow();
    });
    layout->addWidget(schedule);

    auto* downloads = new FormSection(
        QStringLiteral("Large and old downloads"),
        QStringLiteral("Files in Downloads this large and this old are listed, never chosen for you."));
    valuePicker(
        downloads, QStringLiteral("At least"), {10, 50, 100, 500, 1000},
        [](int n) { return QStringLiteral("%1 MB").arg(n); }, prefs.cleanerDownloadsMB,
        QStringLiteral("downloadsMB"));
    valuePicker(
        downloads, QStringLiteral("Saved more than"), {7, 30, 90, 180, 365},
        [](int n) { return QStringLiteral("%1 days ago").arg(n); }, prefs.cleanerDownloadsDays,
        QStringLiteral("downloadsDays"));
    layout->addWidget(downloads);

    auto* excluded = new FormSection(QStringLiteral("Never cleaned"),
                                     QStringLiteral("Locations you chose \"Never clean this\" for."));
    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("excludedList"));
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    excluded->addRow(list);
    buildExcludedRows(rows);
    QObject::connect(&prefs.cleanerExcluded, &SettingSignals::changed, list,
                     [rows] { buildExcludedRows(rows); });
    layout->addWidget(excluded);
    return page;
}

}  // namespace quillmar
