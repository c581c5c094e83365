#include "Features/Cleaner/CleanerSettings.h"

#include "Core/FeatureStore.h"
#include "Core/Format.h"
#include "Core/WindowRouter.h"
#include "Design/BoxLayout.h"
#include "Design/TextLabel.h"
#include "Features/AppUpdates/AppsModule.h"
#include "Features/AppUpdates/Shared/AppsPreferences.h"
#include "Features/AppUpdates/Shared/AppsUI.h"
#include "Features/Cleaner/Cleaner.h"
#include "Features/Cleaner/CleanerCatalog.h"
#include "Settings/SettingsForm.h"

#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QListWidget>
#include <QLocale>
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

/// "Last clean": when it ran, then " · " and how it went when that was recorded.
QString lastClean(const AppsPreferences& prefs) {
    QString text = Format::relative(*prefs.cleanerLastRun.get());
    if (const auto result = prefs.cleanerLastResult.get(); result && !result->isEmpty())
        text += QStringLiteral(" · ") + *result;
    return text;
}

/// "Next clean": an abbreviated date with a short time, without seconds.
QString nextClean(const QDateTime& next) {
    QString time = QLocale().timeFormat(QLocale::ShortFormat);
    time.remove(QStringLiteral(":ss"));
    return QLocale().toString(next.date(), QStringLiteral("MMM d, yyyy")) + QStringLiteral(", ") +
           QLocale().toString(next.time(), time);
}

/// The never-clean list, its Remove button and the hint shown instead while it is empty.
void buildExcluded(FormSection* section) {
    auto& prefs = AppsPreferences::shared();
    auto* list = new QListWidget;
    list->setObjectName(QStringLiteral("excludedList"));
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setTextElideMode(Qt::ElideMiddle);
    list->setMinimumHeight(80);
    list->setMaximumHeight(160);
    auto* remove = new QPushButton(QStringLiteral("Remove"));
    remove->setObjectName(QStringLiteral("removeExcluded"));
    QWidget* removeRow = leadingButtonRow(remove);
    auto* hint =
        new TextLabel(QStringLiteral("Right-click an item in the Cleaner and choose Never clean this."),
                      Theme::font(13), TextStyle::secondary);
    hint->setObjectName(QStringLiteral("excludedHint"));
    auto* hintRow = new QWidget;
    boxLayout<QVBoxLayout>(hintRow, {0, FormSection::kRowPadding + 4, 0, FormSection::kRowPadding}, 0)
        ->addWidget(hint);
    auto* add = new QPushButton(QStringLiteral("Add a folder…"));
    add->setObjectName(QStringLiteral("addExcluded"));
    QWidget* addRow = leadingButtonRow(add);
    section->addRow(list);
    section->addRow(removeRow);
    section->addRow(hintRow);
    section->addRow(addRow);

    const auto fill = [list, removeRow, hintRow, remove, section] {
        const QStringList excluded = AppsPreferences::shared().cleanerExcluded.get();
        QSignalBlocker block(list);
        list->clear();
        for (const QString& path : excluded) {
            auto* item = new QListWidgetItem(homeAbbreviated(path), list);
            item->setData(Qt::UserRole, path);
            item->setToolTip(path);
        }
        list->setVisible(!excluded.isEmpty());
        removeRow->setVisible(!excluded.isEmpty());
        hintRow->setVisible(excluded.isEmpty());
        remove->setEnabled(false);
        section->updateVisibility();
    };
    fill();
    QObject::connect(&prefs.cleanerExcluded, &SettingSignals::changed, list, fill);
    QObject::connect(list, &QListWidget::itemSelectionChanged, remove,
                     [list, remove] { remove->setEnabled(!list->selectedItems().isEmpty()); });
    QObject::connect(remove, &QPushButton::clicked, list, [list] {
        const QList<QListWidgetItem*> chosen = list->selectedItems();
        if (chosen.isEmpty()) return;
        QStringList paths = AppsPreferences::shared().cleanerExcluded.get();
        paths.removeAll(chosen.first()->data(Qt::UserRole).toString());
        AppsPreferences::shared().cleanerExcluded.set(paths);
    });
    QObject::connect(add, &QPushButton::clicked, add, [] {
        const QString start = CleanerCatalog::Places::current().cache;
        const auto chosen = AppsAlert::chooseFolder(QStringLiteral("Never clean"), start);
        if (!chosen) return;
        const QString path = QDir::cleanPath(*chosen);
        QStringList paths = AppsPreferences::shared().cleanerExcluded.get();
        if (paths.contains(path)) return;
        paths << path;
        AppsPreferences::shared().cleanerExcluded.set(paths);
    });
}

}  // namespace

QWidget* makeCleanerSettings(Cleaner& cleanerService) {
    auto& prefs = AppsPreferences::shared();
    auto* page = new QWidget;
    auto* layout = boxLayout<QVBoxLayout>(page, {}, 20);

    auto* first = new FormSection;
    auto* open = new QPushButton(QStringLiteral("Open Cleaner"));
    open->setObjectName(QStringLiteral("openWindow"));
    QObject::connect(open, &QPushButton::clicked, open,
                     [] { WindowRouter::shared().open(WindowRouter::Destination::cleaner); });
    first->addLabeledRow(QStringLiteral("Cleaner"), open);
    layout->addWidget(first);

    auto* schedule = new FormSection(
        QStringLiteral("Schedule"),
        QStringLiteral(
            "Scheduled cleans take only the recommended items (the ones a fresh scan checks), to the "
            "Trash. They never touch Downloads or empty the Trash. A clean missed while your "
            "computer slept runs a few minutes after it wakes."));
    const QStringList frequencies{QStringLiteral("Off"), QStringLiteral("Every day"),
                                  QStringLiteral("Every week")};
    auto* frequency = schedule->addPicker(
        QStringLiteral("Clean automatically"), frequencies, int(prefs.cleanerFrequency()), [](int index) {
            auto& p = AppsPreferences::shared();
            const auto chosen = ScheduleFrequency(index);
            p.setCleanerFrequency(chosen);
            // A new schedule counts from now; switching it off forgets where it began.
            p.cleanerScheduleSince.set(chosen == ScheduleFrequency::off
                                           ? std::nullopt
                                           : std::optional<QDateTime>(QDateTime::currentDateTime()));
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
    auto* notify = schedule->addToggle(QStringLiteral("Notify me when it's done"), prefs.cleanerNotify.get(),
                                       [](bool on) { AppsPreferences::shared().cleanerNotify.set(on); });
    notify->setObjectName(QStringLiteral("notify"));
    auto* next = new TextLabel({}, Theme::rowSubtitle(), TextStyle::secondary);
    next->setObjectName(QStringLiteral("nextClean"));
    QWidget* nextRow = schedule->addLabeledRow(QStringLiteral("Next clean"), next);
    auto* last = new TextLabel({}, Theme::rowSubtitle(), TextStyle::secondary);
    last->setObjectName(QStringLiteral("lastClean"));
    QWidget* lastRow = schedule->addLabeledRow(QStringLiteral("Last clean"), last);
    Cleaner* cleaner = &cleanerService;
    const auto follow = [=] {
        const auto& p = AppsPreferences::shared();
        const ScheduleFrequency f = p.cleanerFrequency();
        {
            QSignalBlocker block(frequency);
            frequency->setCurrentIndex(int(f));
        }
        weekday->parentWidget()->setVisible(f == ScheduleFrequency::weekly);
        timeRow->setVisible(f != ScheduleFrequency::off);
        notify->parentWidget()->setVisible(f != ScheduleFrequency::off);
        const std::optional<QDateTime> due = cleaner->job().nextDate();
        nextRow->setVisible(f != ScheduleFrequency::off && due.has_value());
        if (due) next->setText(nextClean(*due));
        lastRow->setVisible(f != ScheduleFrequency::off && p.cleanerLastRun.get().has_value());
        if (p.cleanerLastRun.get()) last->setText(lastClean(p));
        schedule->updateVisibility();
    };
    follow();
    for (SettingSignals* s : std::initializer_list<SettingSignals*>{
             &prefs.cleanerFrequencyRaw, &prefs.cleanerLastRun, &prefs.cleanerLastResult})
        QObject::connect(s, &SettingSignals::changed, frequency, follow);
    QObject::connect(&cleaner->job(), &ScheduledJob::nextDateChanged, frequency, follow);
    layout->addWidget(schedule);

    auto* downloads = new FormSection(
        QStringLiteral("Downloads"),
        QStringLiteral(
            "Disk images and installers older than a week are always suggested. Nothing in Downloads "
            "is ever selected for you."));
    valuePicker(
        downloads, QStringLiteral("Large downloads are bigger than"), {25, 50, 100, 250, 500, 1000},
        [](int n) {
            return n >= 1000 && n % 1000 == 0 ? QStringLiteral("%1 GB").arg(n / 1000)
                                              : QStringLiteral("%1 MB").arg(n);
        },
        prefs.cleanerDownloadsMB, QStringLiteral("downloadsMB"));
    valuePicker(
        downloads, QStringLiteral("And unchanged for"), {7, 14, 30, 60, 90, 180},
        [](int n) {
            return QStringLiteral("%1 %2").arg(n).arg(n == 1 ? QStringLiteral("day")
                                                             : QStringLiteral("days"));
        },
        prefs.cleanerDownloadsDays, QStringLiteral("downloadsDays"));
    layout->addWidget(downloads);

    auto* excluded = new FormSection(
        QStringLiteral("Never clean"),
        QStringLiteral(
            "Quillmar's own cache and the caches of programs that are running are always left alone."));
    buildExcluded(excluded);
    layout->addWidget(excluded);
    return page;
}

}  // namespace quillmar
