#include "Features/AppUpdates/Messaging/MessagingView.h"

#include "Core/Format.h"
#include "Design/TextLabel.h"
#include "Features/AppUpdates/Messaging/MessagingDownloads.h"

namespace quillmar {

QString MessagingText::bytes(qint64 count) {
    return Format::bytes(uint64_t(std::max<qint64>(count, 0)), Format::ByteStyle::file);
}

std::optional<QString> MessagingText::size(const std::vector<ChatFile>& files) {
    if (files.empty()) return std::nullopt;
    return bytes(spaceTaken(files));
}

QString MessagingText::files(int count) {
    return QString::number(count) + (count == 1 ? QStringLiteral(" file") : QStringLiteral(" files"));
}

void MessagingText::refreshAges(QWidget* root) {
    for (TextLabel* label : root->findChildren<TextLabel*>()) {
        const QVariant date = label->property(kAgeOf);
        if (!date.isValid()) continue;
        const QString age = Format::relative(date.toDateTime());
        label->setText(
            label->objectName() == QLatin1String("saved") ? QStringLiteral("Saved ") + age.toLower() : age);
    }
}

QString MessagingText::emptyMessage(const std::set<ChatApp>& enabled) {
    QStringList names;
    // No Messages app keeps attachments here: naming it would promise files that never come.
    for (ChatApp app : allChatApps())
        if (app != ChatApp::messages && enabled.count(app)) names << title(app);
    QString from;
    if (names.isEmpty())
        from = QStringLiteral("the chat apps you turn on in Settings");
    else if (names.size() == 1)
        from = names.first();
    else
        from =
            names.mid(0, names.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" or ") + names.last();
    return QStringLiteral("Files you save from ") + from +
           QStringLiteral(
               " show up here. Your browser and chat apps record where each file came from, so "
               "nothing is guessed from names.");
}

std::vector<ChatFile> MessagingText::suggested(const MessagingDownloads& service,
                                               const std::vector<ChatFile>& files, const QDateTime& now) {
    const RetentionRules rules = service.rules();
    std::vector<ChatFile> out;
    for (const ChatFile& f : files)
        if (rules.matches(f, service.duplicateExtras().contains(f.id()), now)) out.push_back(f);
    return out;
}

std::vector<ChatFile> MessagingText::paneFiles(const MessagingDownloads& service, std::optional<ChatApp> app,
                                               bool showAll, const QDateTime& now) {
    std::vector<ChatFile> ofApp;
    for (const ChatFile& f : service.shown())
        if (!app || f.app == *app) ofApp.push_back(f);
    return showAll ? ofApp : suggested(service, ofApp, now);
}

MessagingText::PaneState MessagingText::paneState(const MessagingDownloads& service,
                                                  const std::vector<ChatFile>& paneFiles) {
    if (!service.downloadsReadable()) return PaneState::permission;
    if (service.isScanning() && service.files().empty()) return PaneState::loading;
    if (service.lastScan() && paneFiles.empty() && service.shown().empty()) return PaneState::empty;
    return PaneState::content;
}

QString MessagingText::caption(int count, std::optional<ChatApp> app) {
    return QStringLiteral("in ") + files(count) + QStringLiteral(" from ") +
           (app ? title(*app) : QStringLiteral("chat apps"));
}

QString MessagingText::detail(int suggestedCount, qint64 suggestedBytes) {
    if (suggestedCount == 0) return QStringLiteral("Nothing matches your rules");
    return bytes(suggestedBytes) + QStringLiteral(" in ") + files(suggestedCount) +
           QStringLiteral(" matches your rules");
}

std::optional<QString> MessagingText::subtitle(const MessagingDownloads& service) {
    if (service.isScanning()) return QStringLiteral("Scanning…");
    if (service.lastScan())
        return QStringLiteral("Scanned ") + Format::relative(*service.lastScan()).toLower();
    return std::nullopt;
}

QString MessagingText::selectionTitle(int count) {
    if (count == 0) return QStringLiteral("Nothing selected");
    return files(count) + QStringLiteral(" selected");
}

QString MessagingText::trashQuestion(int count) {
    return QStringLiteral("Move ") + files(count) + QStringLiteral(" to the Trash?");
}

QString MessagingText::trashInformative(qint64 size, std::optional<qint64> freed) {
    QString text = bytes(size) + QStringLiteral(" goes to the Trash, so you can still put it back.");
    if (freed && *freed < size)
        text += QStringLiteral(" Only ") + bytes(*freed) +
                QStringLiteral(" of it frees space: a hard-linked file keeps it under its other names.");
    return text;
}

QString MessagingText::ageTitle(bool on, int days) {
    return on ? QStringLiteral("Older than %1 days").arg(days) : QStringLiteral("Any age");
}

QString MessagingText::sizeTitle(bool on, int megabytes) {
    return on ? QStringLiteral("Larger than %1 MB").arg(megabytes) : QStringLiteral("Any size");
}

const std::vector<int>& MessagingText::ageChoices() {
    static const std::vector<int> list{7, 14, 30, 60, 90, 180};
    return list;
}

const std::vector<int>& MessagingText::sizeChoices() {
    static const std::vector<int> list{5, 10, 25, 50, 100, 500};
    return list;
}

}  // namespace quillmar
