#pragma once

#include "Features/Capture/CaptureModels.h"

#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QString>
#include <QUuid>

#include <optional>

namespace quillmar {

/// One finished capture: a still image or a recording's file, its name and
/// time, and what has happened to it since. Items are compared by identity.
/// Main thread only.
class CaptureItem : public QObject {
    Q_OBJECT
public:
    /// The pixels with their scale (pixels per point), or a recording's file.
    struct Content {
        enum class Kind { image, video };
        Kind kind = Kind::image;
        QImage image;
        double scale = 1;
        QString videoPath;

        static Content fromImage(QImage image, double scale) {
            return {Kind::image, std::move(image), scale, {}};
        }
        static Content fromVideo(QString path) { return {Kind::video, {}, 1, std::move(path)}; }
        bool isVideo() const { return kind == Kind::video; }
    };

    CaptureItem(Content content, CaptureMode kind, std::optional<QString> app, QString name,
                QObject* parent = nullptr);

    const QUuid& id() const { return m_id; }
    const Content& content() const { return m_content; }
    CaptureMode kind() const { return m_kind; }
    const std::optional<QString>& app() const { return m_app; }
    const QString& name() const { return m_name; }
    const QDateTime& createdAt() const { return m_createdAt; }

    /// The file in the save folder once written (a recording: the recording itself).
    const std::optional<QString>& savedURL() const { return m_savedURL; }
    void setSavedURL(std::optional<QString> path);
    /// A PNG copy in the private temporary captures folder, for dragging and sharing.
    const std::optional<QString>& temporaryURL() const { return m_temporaryURL; }
    void setTemporaryURL(std::optional<QString> path) { m_temporaryURL = std::move(path); }
    /// A small preview whose device pixel ratio gives the capture's point size.
    const std::optional<QPixmap>& poster() const { return m_poster; }
    void setPoster(std::optional<QPixmap> poster);
    /// The payload of a 2-D code found in the image.
    const std::optional<QString>& code() const { return m_code; }
    void setCode(std::optional<QString> code);
    /// A recording's length in seconds.
    const std::optional<double>& duration() const { return m_duration; }
    void setDuration(std::optional<double> seconds);
    /// The capture counter right after this capture was named.
    const std::optional<qint64>& counter() const { return m_counter; }
    void setCounter(std::optional<qint64> counter) { m_counter = counter; }

    void setContent(Content content);
    /// After an edit: new pixels, no temporary file, a new poster.
    void update(const QImage& image, double scale);

Q_SIGNALS:
    void contentChanged();
    void savedURLChanged();
    void posterChanged();
    void codeChanged();
    void durationChanged();

private:
    QUuid m_id = QUuid::createUuid();
    Content m_content;
    CaptureMode m_kind;
    std::optional<QString> m_app;
    QString m_name;
    QDateTime m_createdAt = QDateTime::currentDateTime();
    std::optional<QString> m_savedURL;
    std::optional<QString> m_temporaryURL;
    std::optional<QPixmap> m_poster;
    std::optional<QString> m_code;
    std::optional<double> m_duration;
    std::optional<qint64> m_counter;
};

}  // namespace quillmar
