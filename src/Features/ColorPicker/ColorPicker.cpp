#include "Features/ColorPicker/ColorPicker.h"

#include "Base/Json.h"
#include "Core/DefaultsStore.h"
#include "Core/Preferences.h"

#include "Platform/Pasteboard/Pasteboard.h"
#include "Platform/Platform.h"
#include "Platform/ScreenCapture/ScreenCapture.h"

#include <QPointer>

#include <algorithm>

namespace quillmar {
ColorPicker::ColorPicker(DefaultsStore& defaults, Preferences& preferences,
                         std::function<void(const QString&)> setClipboardText, QObject* parent)
    : QObject(parent),
      m_defaults(defaults),
      m_preferences(preferences),
      m_setClipboardText(std::move(setClipboardText)),
      m_sampler(Platform::services().colorSampler) {
    if (!m_setClipboardText) {
        m_setClipboardText = [](const QString& text) { Platform::services().pasteboard->setString(text); };
    }
    connect(&m_preferences.colorFormat, &SettingSignals::changed, this, &ColorPicker::formatChanged);
    load();
}

ColorPicker::Format ColorPicker::format() const {
    return fromRaw(m_preferences.colorFormat.get()).value_or(Format::hex);
}

void ColorPicker::setFormat(Format format) { m_preferences.colorFormat.set(rawValue(format)); }

void ColorPicker::load() {
    auto bytes = m_defaults.data(recentKey);
    if (!bytes) return;
    if (auto recent = decodeRecent(*bytes))
        m_recent = std::move(*recent);
    else
        m_unreadable = *bytes;
}

void ColorPicker::save() {
    if (m_unreadable) {
        m_defaults.set(recentKey + QStringLiteral(".unreadable"), *m_unreadable);
        m_unreadable.reset();
    }
    Json list = Json::array();
    for (const Sample& s : m_recent) {
        list.push_back({{"id", s.id.toStdString()}, {"red", s.red}, {"green", s.green}, {"blue", s.blue}});
    }
    m_defaults.set(recentKey, toBytes(list));
}

QString ColorPicker::unavailableReason() const {
    return m_sampler ? m_sampler->unavailableReason() : QString();
}

void ColorPicker::pick() {
    if (!m_sampler) return;
    static const QString title = QStringLiteral("Couldn't pick a color");
    // Nothing opens where there is nothing to sample from: the reason instead.
    if (const QString why = m_sampler->unavailableReason(); !why.isEmpty()) {
        Q_EMIT failed(title, why);
        return;
    }
    QPointer<ColorPicker> self = this;
    m_sampler->show([self](Platform::ColorSampler::Outcome outcome) {
        if (!self) return;
        if (!outcome.failure.isEmpty()) Q_EMIT self->failed(title, outcome.failure);
        if (outcome.color) self->handle(*outcome.color);
    });
}

void ColorPicker::handle(const QColor& color) {
    const QColor srgb = color.toRgb();
    if (!srgb.isValid()) return;
    record(Sample::make(srgb.redF(), srgb.greenF(), srgb.blueF()));
}

void ColorPicker::record(const Sample& sample) {
    const QString hex = sample.string(Format::hex);
    std::vector<Sample> next;
    next.push_back(sample);
    for (const Sample& s : m_recent) {
        if (s.string(Format::hex) != hex) next.push_back(s);
    }
    if (next.size() > size_t(recentLimit)) next.resize(recentLimit);
    if (next != m_recent) {
        m_recent = std::move(next);
        Q_EMIT recentChanged();
    }
    save();
    copy(sample);
}

void ColorPicker::copy(const Sample& sample) {
    const QString text = sample.string(format());
    m_setClipboardText(text);
    Q_EMIT notice(QStringLiteral("Copied ") + text, QStringLiteral("eyedropper"), {});
}

}  // namespace quillmar
