#pragma once

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>

#include <memory>

namespace quillmar {

/// Plays a movie file: its pictures decoded on a thread of its own and shown at
/// their times, its first sound track through the sound server. Seeking is to
/// the exact frame. At the end it pauses. The object lives on the main thread;
/// its signals arrive there.
class MoviePlayer : public QObject {
    Q_OBJECT
public:
    /// `bounds`: the largest picture it hands out (the file's size when smaller).
    explicit MoviePlayer(const QString& path, QSize bounds = QSize(1920, 1200), QObject* parent = nullptr);
    ~MoviePlayer() override;

    /// 1 while playing, 0 while paused.
    double rate() const;
    /// Where the playhead is, in seconds.
    double currentTime() const;
    /// The picture at the playhead; null before the first one is decoded.
    QImage frame() const;

    void play();
    void pause();
    /// Moves the playhead to `seconds` and shows exactly the frame there.
    void seek(double seconds);

Q_SIGNALS:
    void frameChanged();

private:
    struct Impl;
    std::shared_ptr<Impl> d;
};

}  // namespace quillmar
