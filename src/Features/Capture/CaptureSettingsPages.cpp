#include "Features/Capture/CaptureSettingsPages.h"

#include "Core/Permissions.h"
#include "Design/RowLabel.h"
#include "Design/ShortcutRecorder.h"
#include "Design/SymbolIcons.h"
#include "Design/Symbols.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"
#include "Features/Capture/CaptureImaging.h"
#include "Features/Capture/CaptureSettings.h"
#include "Features/Capture/FilenamePattern.h"
#include "Features/Capture/Media/MediaToolsWindow.h"
#include "Features/Capture/PermissionGuide.h"
#include "Features/Capture/Record/MovieWriter.h"
#include "Platform/Audio/Audio.h"
#include "Platform/Platform.h"
#include "Platform/ScreenCapture/ScreenCapture.h"
#include "Platform/Workspace/Workspace.h"
#include "Settings/PermissionText.h"
#include "Settings/SettingsBinding.h"
#include "Settings/SettingsEnvironment.h"
#include "Settings/SettingsForm.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;

namespace quillmar {

namespace CaptureSettingsRows {

std::function<std::optional<QString>(const QString&)>& folderChooser() {
    static std::function<std::optional<QString>(const QString&)> chooser = [](const QString& start) {
        QFileDialog dialog(nullptr, QString(), start);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        dialog.setLabelText(QFileDialog::Accept, u"Use folder"_s);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::optional<QString>();
        return std::optional<QString>(QFileInfo(dialog.selectedFiles().first()).absoluteFilePath());
    };
    return chooser;
}

QString appendToken(const QString& pattern, const QString& token) {
    if (pattern.isEmpty() || pattern.endsWith(u' ')) return pattern + token;
    return pattern + u' ' + token;
}

}  // namespace CaptureSettingsRows

namespace {

/// A row title with a help line under it.
QWidget* twoLineLabel(const QString& title, const QString& help) {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(new TextLabel(title, FormSection::titleFont(), TextStyle::primary));
    column->addWidget(new WrappingLabel(help, Theme::rowSubtitle(), TextStyle::secondary));
    return box;
}

/// A row of a label (one or two lines) and trailing content.
QWidget* row(QWidget* label, QWidget* trailing) {
    auto* widget = new QWidget;
    auto* layout = new QHBoxLayout(widget);
    layout->setContentsMargins(0, 6, 0, 6);
    layout->setSpacing(12);
    layout->addWidget(label, 1);
    if (trailing) layout->addWidget(trailing, 0, Qt::AlignVCenter);
    return widget;
}

SwitchButton* toggleRow(FormSection* section, const QString& title, const std::optional<QString>& help,
                        Setting<bool>& setting) {
    auto* toggle = new SwitchButton;
    toggle->setAccessibleName(title);
    bindSwitch(toggle, setting);
    QWidget* label = help ? twoLineLabel(title, *help)
                          : new TextLabel(title, FormSection::titleFont(), TextStyle::primary);
    auto* line = row(label, toggle);
    line->setObjectName(title);
    section->addRow(line);
    return toggle;
}

/// Shows `rows` only while `setting` holds true (their stored values stay).
void showWhile(Setting<bool>& setting, std::vector<QWidget*> rows) {
    auto apply = [rows, &setting] {
        for (QWidget* r : rows) r->setVisible(setting.get());
    };
    apply();
    QObject::connect(&setting, &SettingSignals::changed, rows.front(), apply);
}

/// A slider with a value label on its right, at most 220 points wide together.
QWidget* sliderWithLabel(QSlider* slider, TextLabel* value, int labelWidth) {
    auto* box = new QWidget;
    box->setMaximumWidth(220);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    slider->setMinimumWidth(120);
    layout->addWidget(slider, 1);
    value->setFixedWidth(labelWidth);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(value);
    return box;
}

QWidget* shortcutRow(ShortcutAction action, const QString& title, const QString& help) {
    auto* recorder = new ShortcutRecorder(action, shortcutAccess(SettingsEnvironment::current().shortcuts));
    return row(twoLineLabel(title, help), recorder);
}

/// What the desktop's portal does for Quillmar, as far as is known here: only what it offers,
/// and never recording where its screen-cast service failed the last one asked of it (before
/// this start too), until one comes through.
QString portalCaptureText(const Platform::ScreenCapture& capture) {
    const bool stills = capture.asksDesktopForScreenshots();
    const bool castFailed = capture.recordsThroughDesktop() && capture.desktopFailedLastRecording();
    const bool casts = capture.recordsThroughDesktop() && !castFailed;
    const QString asks = stills && casts ? u"captures or records"_s : stills ? u"captures"_s : u"records"_s;
    QString text = u"This desktop asks you in its own dialog whenever Quillmar %1 the screen."_s.arg(asks);
    if (castFailed)
        text = stills ? text + u" But its portal could not record the screen when Quillmar last asked."_s
                      : u"This desktop's portal could not record the screen when Quillmar last asked."_s;
    else if (!casts)
        text += u" It offers no screen recording to apps (no ScreenCast portal)."_s;
    if (!stills) text += u" It offers no screenshots to apps (no Screenshot portal)."_s;
    return text;
}

/// The screen-recording permission, with a way to the guide when it is missing.
QWidget* permissionRow() {
    Permissions* permissions = SettingsEnvironment::current().permissions;
    auto* widget = new QWidget;
    widget->setObjectName(u"screenRecordingPermission"_s);
    auto* layout = new QHBoxLayout(widget);
    layout->setContentsMargins(0, 6, 0, 6);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    column->addWidget(new TextLabel(PermissionText::name(PermissionKind::screenRecording),
                                    FormSection::titleFont(), TextStyle::primary));
    auto* help = new WrappingLabel(QString(), Theme::rowSubtitle(), TextStyle::secondary);
    help->setObjectName(u"help"_s);
    column->addWidget(help);
    layout->addLayout(column, 1);
    auto* allowed = new QLabel;
    allowed->setObjectName(u"allowed"_s);
    auto* allow = new QPushButton(u"Allow…"_s);
    layout->addWidget(allowed);
    layout->addWidget(allow);
    QObject::connect(allow, &QPushButton::clicked, widget,
                     [] { PermissionGuide::shared().show(PermissionGuide::Kind::screenRecording, false); });
    // Where the desktop's portal reads the screen, it asks the user itself, each time: there is
    // nothing for this process to be allowed beforehand.
    const Platform::ScreenCapture* capture = Platform::services().screenCapture.get();
    if (capture && (capture->asksDesktopForScreenshots() || capture->recordsThroughDesktop())) {
        help->setText(portalCaptureText(*capture));
        allowed->hide();
        allow->hide();
        return widget;
    }
    auto update = [=](bool granted) {
        QString text = granted ? u"Quillmar can capture your screen."_s
                               : u"Needed for screenshots, recordings and copying text from the screen."_s;
        if (permissions && !permissions->canAsk())
            text += u" "_s + (granted ? PermissionText::grantedByDesktop()
                                      : permissions->unavailableReason(PermissionKind::screenRecording));
        help->setText(text);
        const QColor green(52, 199, 89);
        allowed->setText(u"<span style='color:%1'>Allowed</span>"_s.arg(green.name()));
        allowed->setVisible(granted);
        allow->setVisible(!granted);
    };
    if (permissions) {
        permissions->refresh();
        update(permissions->screenRecording());
        QObject::connect(permissions, &Permissions::screenRecordingChanged, widget, update);
    } else {
        update(Permissions::screenRecordingAllowed(false));
    }
    return widget;
}

QWidget* saveFolderRow() {
    CaptureSettings& settings = CaptureSettings::shared();
    auto* content = new QWidget;
    auto* layout = new QHBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* icon = new QLabel;
    auto* name = new TextLabel(QString(), Theme::rowTitle(), TextStyle::secondary);
    name->setObjectName(u"saveFolderName"_s);
    auto* change = new QPushButton(u"Change…"_s);
    change->setObjectName(u"changeSaveFolder"_s);
    layout->addWidget(icon);
    layout->addWidget(name);
    layout->addWidget(change);
    auto refresh = [icon, name, &settings] {
        const QString path = settings.expandedSaveFolder();
        icon->setPixmap(QFileIconProvider().icon(QFileInfo(path)).pixmap(18, 18));
        name->setText(settings.saveFolderName());
    };
    refresh();
    QObject::connect(&settings.saveFolderPath, &SettingSignals::changed, name, refresh);
    QObject::connect(change, &QPushButton::clicked, change, [&settings] {
        if (auto chosen = CaptureSettingsRows::folderChooser()(settings.expandedSaveFolder()))
            settings.saveFolderPath.set(*chosen);
    });
    auto* line = row(twoLineLabel(u"Save to"_s, u"Screenshots and recordings go here."_s), content);
    line->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(line, &QWidget::customContextMenuRequested, line, [line, &settings](const QPoint& at) {
        QMenu menu;
        menu.addAction(u"Show in Files"_s, [&settings] {
            Platform::services().workspace->revealFile(settings.expandedSaveFolder());
        });
        menu.exec(line->mapToGlobal(at));
    });
    return line;
}

QString percent(double quality) { return QString::number(std::lround(quality * 100)) + u"%"_s; }

SettingsForm* newForm(const QString& objectName) {
    auto* form = new SettingsForm;
    form->setObjectName(objectName);
    return form;
}

}  // namespace

FilenamePatternField::FilenamePatternField(bool recording, QWidget* parent)
    : QWidget(parent), m_recording(recording) {
    setObjectName(recording ? u"recordingPattern"_s : u"filenamePattern"_s);
    CaptureSettings& settings = CaptureSettings::shared();
    Setting<QString>& pattern = recording ? settings.recordingPattern : settings.filenamePattern;
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 6, 0, 6);
    layout->addWidget(new TextLabel(u"File name"_s, FormSection::titleFont(), TextStyle::primary), 1);
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    auto* line = new QHBoxLayout;
    line->setSpacing(4);
    m_field = new QLineEdit(pattern.get());
    m_field->setMaximumWidth(kFieldMaxWidth);
    fitField();
    line->addWidget(m_field);
    auto* tokens = new QToolButton;
    tokens->setObjectName(u"insertToken"_s);
    Symbols::setIcon(tokens, u"plus.circle"_s, 16, TextStyle::secondary);
    tokens->setAutoRaise(true);
    tokens->setToolTip(u"Insert a token"_s);
    tokens->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(tokens);
    for (const auto& [token, meaning] : FilenamePattern::tokens()) {
        const QString t = token;
        menu->addAction(token + u"  "_s + meaning, this, [this, t] { insertToken(t); });
    }
    menu->addSeparator();
    menu->addAction(u"Reset"_s, this, [this] { reset(); });
    tokens->setMenu(menu);
    line->addWidget(tokens);
    column->addLayout(line);
    m_preview = new TextLabel(QString(), Theme::rowSubtitle(), TextStyle::secondary);
    m_preview->setObjectName(u"preview"_s);
    m_preview->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    column->addWidget(m_preview, 0, Qt::AlignRight);
    layout->addLayout(column);
    connect(m_field, &QLineEdit::textEdited, this, [&pattern](const QString& text) { pattern.set(text); });
    connect(&pattern, &SettingSignals::changed, this, [this, &pattern] {
        if (m_field->text() != pattern.get()) {
            m_field->setText(pattern.get());
            fitField();
        }
        refresh();
    });
    connect(&settings.formatRaw, &SettingSignals::changed, this, [this] { refresh(); });
    refresh();
}

QString FilenamePatternField::preview() const {
    CaptureSettings& settings = CaptureSettings::shared();
    return settings.previewName(m_recording) + u"."_s +
           (m_recording ? MovieWriter::fileExtension() : fileExtension(settings.format()));
}

void FilenamePatternField::insertToken(const QString& token) {
    CaptureSettings& settings = CaptureSettings::shared();
    Setting<QString>& pattern = m_recording ? settings.recordingPattern : settings.filenamePattern;
    pattern.set(CaptureSettingsRows::appendToken(pattern.get(), token));
}

void FilenamePatternField::reset() {
    CaptureSettings& settings = CaptureSettings::shared();
    Setting<QString>& pattern = m_recording ? settings.recordingPattern : settings.filenamePattern;
    pattern.set(pattern.defaultValue());
}

void FilenamePatternField::refresh() { m_preview->setText(preview()); }

void FilenamePatternField::fitField() {
    // Wide enough for the whole pattern (up to a limit), and read from its start: a field
    // scrolled to its end cuts the first letters off.
    const QMargins text = m_field->textMargins();
    const int needed =
        m_field->fontMetrics().horizontalAdvance(m_field->text()) + text.left() + text.right() + 24;
    m_field->setMinimumWidth(std::min(needed, kFieldMaxWidth));
    if (!m_field->hasFocus()) m_field->setCursorPosition(0);
}

QWidget* makeScreenshotSettingsPage() {
    CaptureSettings& settings = CaptureSettings::shared();
    SettingsForm* form = newForm(u"screenshotSettings"_s);
    FormSection* first = form->addSection();
    first->addRow(shortcutRow(ShortcutAction::captureScreen, u"Take a screenshot"_s,
                              u"Opens the capture bar. Press it again to finish a scrolling capture."_s));
    first->addRow(permissionRow());

    FormSection* saving = form->addSection(u"Saving"_s);
    saving->addRow(saveFolderRow());
    QStringList formats;
    int current = -1;
    for (size_t i = 0; i < screenshotFormats.size(); ++i) {
        QString reason;
        formats << (ImageCodec::canEncode(screenshotFormats[i], &reason)
                        ? title(screenshotFormats[i])
                        : title(screenshotFormats[i]) + u" (not available here)"_s);
        if (screenshotFormats[i] == settings.format()) current = int(i);
    }
    QComboBox* format = saving->addPicker(u"Format"_s, formats, current, [&settings](int index) {
        if (index >= 0 && index < int(screenshotFormats.size()))
            settings.setFormat(screenshotFormats[size_t(index)]);
    });
    format->setObjectName(u"format"_s);
    QObject::connect(&settings.formatRaw, &SettingSignals::changed, format, [format, &settings] {
        QSignalBlocker block(format);
        const auto it = std::find(screenshotFormats.begin(), screenshotFormats.end(), settings.format());
        format->setCurrentIndex(it == screenshotFormats.end() ? -1 : int(it - screenshotFormats.begin()));
    });
    auto* quality = new QSlider(Qt::Horizontal);
    quality->setObjectName(u"quality"_s);
    quality->setRange(400, 1000);  // 0.4 to 1.0 in thousandths: continuous to the eye
    quality->setValue(int(std::lround(settings.quality.get() * 1000)));
    auto* qualityLabel =
        new TextLabel(percent(settings.quality.get()), Theme::caption(), TextStyle::secondary);
    qualityLabel->setObjectName(u"qualityValue"_s);
    QObject::connect(quality, &QSlider::valueChanged, quality,
                     [&settings](int v) { settings.quality.set(v / 1000.0); });
    QObject::connect(&settings.quality, &SettingSignals::changed, qualityLabel,
                     [qualityLabel, &settings] { qualityLabel->setText(percent(settings.quality.get())); });
    QWidget* qualityRow = saving->addLabeledRow(u"Quality"_s, sliderWithLabel(quality, qualityLabel, 36));
    qualityRow->setObjectName(u"qualityRow"_s);
    auto lossy = [qualityRow, &settings] { qualityRow->setVisible(isLossy(settings.format())); };
    lossy();
    QObject::connect(&settings.formatRaw, &SettingSignals::changed, qualityRow, lossy);
    saving->addRow(new FilenamePatternField(false));
    toggleRow(saving, u"Save every capture"_s,
              u"Off keeps captures in the thumbnail until you save, copy or drag them."_s, settings.autoSave);
    toggleRow(saving, u"Save at standard resolution"_s,
              u"Halves high-density captures, for smaller files and documentation."_s,
              settings.standardResolution);

    FormSection* after = form->addSection(u"After capturing"_s);
    toggleRow(after, u"Copy to the clipboard"_s, std::nullopt, settings.autoCopy);
    toggleRow(after, u"Show a thumbnail"_s,
              u"Drag it into any app, or hover for copy, annotate, pin and share."_s, settings.showThumbnail);
    QStringList corners;
    for (ScreenCorner c : allScreenCorners) corners << title(c);
    QComboBox* corner =
        after->addPicker(u"Position"_s, corners, int(settings.thumbnailCorner()), [&settings](int i) {
            if (i >= 0 && i < int(allScreenCorners.size()))
                settings.setThumbnailCorner(allScreenCorners[size_t(i)]);
        });
    corner->setObjectName(u"thumbnailCorner"_s);
    auto* seconds = new QSlider(Qt::Horizontal);
    seconds->setObjectName(u"thumbnailSeconds"_s);
    seconds->setRange(3, 15);
    seconds->setSingleStep(1);
    seconds->setValue(int(std::lround(settings.thumbnailSeconds.get())));
    auto* secondsLabel =
        new TextLabel(QString::number(std::lround(settings.thumbnailSeconds.get())) + u" s"_s,
                      Theme::caption(), TextStyle::secondary);
    QObject::connect(seconds, &QSlider::valueChanged, seconds, [&settings, secondsLabel](int v) {
        settings.thumbnailSeconds.set(v);
        secondsLabel->setText(QString::number(v) + u" s"_s);
    });
    QWidget* keepRow = after->addLabeledRow(u"Keep it for"_s, sliderWithLabel(seconds, secondsLabel, 32));
    showWhile(settings.showThumbnail, {corner->parentWidget(), keepRow});
    toggleRow(after, u"Play a sound"_s, std::nullopt, settings.playSound);

    FormSection* capturing = form->addSection(
        u"Capturing"_s,
        u"In the capture bar: 1–7 switch modes, arrow keys move one pixel, Space moves the selection, Z "
        u"toggles "
        u"the magnifier, C copies the color under it, R repeats the last area and Esc cancels."_s);
    toggleRow(capturing, u"Include the pointer"_s, std::nullopt, settings.includeCursor);
    toggleRow(capturing, u"Include the window shadow"_s, std::nullopt, settings.includeShadow);
    toggleRow(capturing, u"Freeze the screen while selecting"_s,
              u"Menus and videos hold still. Scrolling capture and recording always stay live."_s,
              settings.freezeScreen);
    toggleRow(capturing, u"Show the magnifier"_s, std::nullopt, settings.showLoupe);
    return form;
}

QWidget* makeRecordingSettingsPage() {
    CaptureSettings& settings = CaptureSettings::shared();
    SettingsForm* form = newForm(u"recordingSettings"_s);
    FormSection* first = form->addSection();
    first->addRow(
        shortcutRow(ShortcutAction::recordScreen, u"Record the screen"_s, u"Press it again to stop."_s));
    first->addRow(permissionRow());

    FormSection* sound = form->addSection(u"Sound"_s);
    toggleRow(sound, u"Record sound from your computer"_s,
              u"What apps play, without Quillmar's own sounds."_s, settings.recordSystemAudio);
    toggleRow(sound, u"Record the microphone"_s,
              u"Your voice goes on its own track, so you can adjust it later in any editor."_s,
              settings.recordMicrophone);
    // Input devices of the sound server; the stored choice stays when it is not listed.
    QStringList labels{u"System default"_s};
    QStringList ids{QString()};
    for (const auto& device : Platform::services().audio->devices()) {
        if (device.inputChannels <= 0) continue;
        labels << device.name;
        ids << device.uid;
    }
    QComboBox* microphone = sound->addPicker(
        u"Microphone"_s, labels, int(ids.indexOf(settings.microphoneID.get())), [&settings, ids](int i) {
            if (i >= 0 && i < ids.size()) settings.microphoneID.set(ids[i]);
        });
    microphone->setObjectName(u"microphone"_s);
    // Whether there is a microphone to record is the sound server's to say.
    auto* status = new TextLabel(QString(), Theme::rowSubtitle(), TextStyle::secondary);
    status->setObjectName(u"microphoneStatus"_s);
    const auto& audio = Platform::services().audio;
    const std::optional<QString> unavailable =
        audio ? audio->unavailableReason() : std::optional<QString>(QString());
    if (unavailable) {
        status->setText(u"The sound server isn't running, so the microphone can't be recorded."_s);
        status->setColor(Theme::orange());
    } else if (ids.size() <= 1) {
        status->setText(u"No microphone is connected. Recordings won't include your voice."_s);
        status->setColor(Theme::orange());
    } else {
        status->setText(u"Microphone ready"_s);
        status->setColor(Theme::green());
    }
    auto* statusRow = row(status, nullptr);
    sound->addRow(statusRow);
    showWhile(settings.recordMicrophone, {microphone->parentWidget(), statusRow});

    FormSection* video = form->addSection(u"Video"_s);
    const int fpsIndex = settings.recordFPS.get() == 30 ? 0 : settings.recordFPS.get() == 60 ? 1 : -1;
    video->addPicker(u"Frame rate"_s, {u"30 fps"_s, u"60 fps"_s}, fpsIndex,
                     [&settings](int i) { settings.recordFPS.set(i == 0 ? 30 : 60); });
    video->addPicker(u"Format"_s, {u"H.264, plays everywhere"_s, u"HEVC, smaller files"_s},
                     settings.recordHEVC.get() ? 1 : 0,
                     [&settings](int i) { settings.recordHEVC.set(i == 1); });
    toggleRow(video, u"Show the pointer"_s, std::nullopt, settings.recordShowCursor);
    toggleRow(video, u"Highlight clicks"_s, std::nullopt, settings.recordHighlightClicks);

    FormSection* recording = form->addSection(u"Recording"_s);
    toggleRow(recording, u"Count down 3, 2, 1 before starting"_s, std::nullopt, settings.recordCountdown);
    toggleRow(recording, u"Open the editor when recording stops"_s,
              u"Trim, then export MP4 or GIF. Off shows a thumbnail instead."_s,
              settings.openEditorAfterRecording);
    recording->addRow(new FilenamePatternField(true));
    auto* savedTo = new TextLabel(settings.saveFolderName(), Theme::rowTitle(), TextStyle::secondary);
    QObject::connect(&settings.saveFolderPath, &SettingSignals::changed, savedTo,
                     [savedTo, &settings] { savedTo->setText(settings.saveFolderName()); });
    recording->addLabeledRow(u"Saved to"_s, savedTo);
    return form;
}

QWidget* makeMediaToolsSettingsPage() {
    CaptureSettings& settings = CaptureSettings::shared();
    SettingsForm* form = newForm(u"mediaToolsSettings"_s);
    FormSection* tools =
        form->addSection(u"Tools"_s, u"Drop files on a tool to start. Everything runs on your computer."_s);
    for (MediaTool tool : allMediaTools) {
        // Each row opens its tool in the media tools window.
        auto* label =
            new RowLabel(MediaTools::symbol(tool), MediaTools::title(tool), MediaTools::summary(tool));
        auto* open = new QPushButton(QObject::tr("Open"));
        open->setObjectName(u"open-"_s + rawValue(tool));
        QObject::connect(open, &QPushButton::clicked, open, [tool] { MediaTools::open(tool); });
        tools->addRow(row(label, open));
    }

    FormSection* results = form->addSection(u"Results"_s);
    auto folderLabel = [&settings] {
        const auto folder = settings.mediaOutputFolder();
        return folder ? u"In "_s + QFileInfo(expandTilde(*folder)).fileName() : u"In a folder…"_s;
    };
    QComboBox* output = results->addPicker(u"Save results"_s, {u"Next to the originals"_s, folderLabel()},
                                           settings.mediaOutputFolder() ? 1 : 0, {});
    output->setObjectName(u"mediaOutput"_s);
    auto sync = [output, folderLabel, &settings] {
        QSignalBlocker block(output);
        output->setItemText(1, folderLabel());
        output->setCurrentIndex(settings.mediaOutputFolder() ? 1 : 0);
    };
    QObject::connect(output, &QComboBox::activated, output, [sync, &settings](int index) {
        if (index == 0) {
            settings.mediaOutputPath.set(QString());
        } else if (auto chosen = CaptureSettingsRows::folderChooser()(QString())) {
            settings.mediaOutputPath.set(*chosen);
        }
        sync();
    });
    QObject::connect(&settings.mediaOutputPath, &SettingSignals::changed, output, sync);

    FormSection* gifs = form->addSection(u"GIFs"_s);
    auto choicePicker = [gifs](const QString& title, std::vector<qint64> values, const QString& unit,
                               Setting<qint64>& setting) {
        // A stored value that is not among the choices shows as itself, not as a blank picker.
        auto it = std::find(values.begin(), values.end(), setting.get());
        if (it == values.end()) it = values.insert(values.end(), setting.get());
        const int current = int(it - values.begin());
        QStringList labels;
        for (qint64 v : values) labels << QString::number(v) + u' ' + unit;
        return gifs->addPicker(title, labels, current, [values, &setting](int i) {
            if (i >= 0 && i < int(values.size())) setting.set(values[size_t(i)]);
        });
    };
    choicePicker(u"Frame rate"_s, {8, 12, 15, 20, 24}, u"fps"_s, settings.gifFPS)->setObjectName(u"gifFPS"_s);
    choicePicker(u"Width"_s, {320, 480, 640, 800, 1024}, u"px"_s, settings.gifWidth)
        ->setObjectName(u"gifWidth"_s);
    return form;
}

}  // namespace quillmar
