#pragma once

#include <QColor>
#include <QObject>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quillmar {

class DefaultsStore;
class Preferences;
namespace Platform {
class ColorSampler;
}

/// The screen colour picker's record of recent colours and the text formats a
/// colour is copied in. The recent list (newest first, at most 12, no two with
/// the same hex text) lives in the user defaults under "colorPicker.recent".
class ColorPicker : public QObject {
    Q_OBJECT
public:
    enum class Format { hex, rgb, hsl, swiftUI, nsColor };
    static constexpr std::array<Format, 5> allFormats = {Format::hex, Format::rgb, Format::hsl,
                                                         Format::swiftUI, Format::nsColor};
    static QString rawValue(Format format);
    static std::optional<Format> fromRaw(const QString& raw);
    /// The label the format menu shows ("HEX", "RGB", ...).
    static QString label(Format format);

    /// One picked colour, sRGB components 0...1.
    struct Sample {
        QString id;  ///< upper-case UUID
        double red = 0, green = 0, blue = 0;
        bool operator==(const Sample&) const = default;
        /// The colour's text in `format`.
        QString string(Format format) const;
        static Sample make(double red, double green, double blue);
    };

    static constexpr int recentLimit = 12;
    static inline const QString recentKey = QStringLiteral("colorPicker.recent");
    /// The stored recent list: nothing when the bytes are not a JSON list;
    /// damaged entries are skipped, components are clamped to 0...1 and the
    /// list is cut to the limit. `misfit`, when given, gets why the first entry that does
    /// not fit was skipped ("damaged colour") or clamped ("out of range"), entries past
    /// the limit judged too; it stays as it is when every entry fits.
    static std::optional<std::vector<Sample>> decodeRecent(const QByteArray& bytes,
                                                           QString* misfit = nullptr);

    /// `setClipboardText` defaults to the system clipboard.
    ColorPicker(DefaultsStore& defaults, Preferences& preferences,
                std::function<void(const QString&)> setClipboardText = {}, QObject* parent = nullptr);

    const std::vector<Sample>& recent() const { return m_recent; }
    /// The copy format; a stored value that names no format reads as hex.
    Format format() const;
    void setFormat(Format format);

    /// Shows the screen colour sampler; a chosen colour is recorded (and copied),
    /// a cancelled sampler does nothing. Where the sampler cannot show, `failed` says why.
    void pick();
    /// Why no colour can be picked on this desktop; empty when one can.
    QString unavailableReason() const;
    /// Records a colour from the sampler; one without an sRGB form is ignored.
    void handle(const QColor& color);
    /// Puts the new colour first (replacing one with the same hex text), keeps
    /// 12, saves, and copies it.
    void record(const Sample& sample);
    /// Puts the sample's text in the current format on the clipboard and confirms.
    void copy(const Sample& sample);

Q_SIGNALS:
    void recentChanged();
    void formatChanged();
    /// A short confirmation for the user: title, symbol name and detail.
    void notice(const QString& title, const QString& symbol, const QString& detail);
    /// The sampler could not show: a title and why, for the user.
    void failed(const QString& title, const QString& detail);

private:
    void load();
    void save();

    DefaultsStore& m_defaults;
    Preferences& m_preferences;
    std::function<void(const QString&)> m_setClipboardText;
    std::vector<Sample> m_recent;
    /// Taken once with the picker and reused by every pick.
    std::shared_ptr<Platform::ColorSampler> m_sampler;
    /// What was stored when it could not be read, kept aside before the first save replaces it.
    std::optional<QByteArray> m_unreadable;
};

}  // namespace quillmar
