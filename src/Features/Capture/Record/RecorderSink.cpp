#include "Features/Capture/Record/RecorderSink.h"

#include "Features/Capture/Record/MovieWriter.h"

namespace quillmar {

void RecorderSink::setWriter(std::shared_ptr<MovieWriter> writer) { setWriter(std::move(writer), -1, {}); }

void RecorderSink::setWriter(std::shared_ptr<MovieWriter> writer, qint64 fromNs,
                             std::function<void(qint64)> began) {
    std::function<void()> drained;
    {
        std::lock_guard guard(m_lock);
        m_writer = std::move(writer);
        m_from = fromNs >= 0 ? std::optional<qint64>(fromNs) : std::nullopt;
        m_begunAt.reset();
        m_began = std::move(began);
        drained = takeDrained();  // a segment still draining ends where it is
    }
    if (drained) drained();
}

void RecorderSink::drain(qint64 untilNs, int sources, std::function<void()> drained) {
    std::function<void()> before;
    {
        std::lock_guard guard(m_lock);
        before = takeDrained();
        m_draining = std::exchange(m_writer, nullptr);
        m_until = untilNs;
        m_waitingFor = m_ended || !m_draining ? 0 : sources;
        m_passed[0] = m_passed[1] = false;
        if (m_waitingFor > 0)
            m_drained = std::exchange(drained, {});
        else
            m_draining.reset();
    }
    if (before) before();
    if (drained) drained();
}

void RecorderSink::endDrain() {
    std::function<void()> drained;
    {
        std::lock_guard guard(m_lock);
        drained = takeDrained();
    }
    if (drained) drained();
}

std::function<void()> RecorderSink::takeDrained() {
    m_draining.reset();
    m_waitingFor = 0;
    return std::exchange(m_drained, {});
}

void RecorderSink::streamFrame(const Platform::StreamFrame& frame) {
    std::function<void(qint64)> began;
    {
        std::lock_guard guard(m_lock);
        if (!m_writer) return;
        if (m_from) {
            // Taken before the segment was asked for (the chrome of then in it, say): not its.
            if (frame.timeNs < *m_from) return;
            m_from.reset();
            m_begunAt = frame.timeNs;
            began = std::exchange(m_began, {});
        }
        m_writer->addFrame(frame);
    }
    if (began) began(frame.timeNs);
}

void RecorderSink::streamAudio(const Platform::StreamAudio& audio) {
    std::function<void()> drained;
    {
        std::lock_guard guard(m_lock);
        if (m_writer && !m_from) {
            // The segment's sound starts with its first picture.
            const qint64 early = m_begunAt && audio.sampleRate > 0
                                     ? (*m_begunAt - audio.timeNs) * audio.sampleRate / 1000000000LL
                                     : 0;
            if (early <= 0) {
                m_writer->addAudio(audio);
            } else if (early < audio.frames) {
                Platform::StreamAudio rest = audio;
                rest.samples += early * audio.channels;
                rest.frames -= int(early);
                rest.timeNs = audio.timeNs + early * 1000000000LL / audio.sampleRate;
                m_writer->addAudio(rest);
            }
        }
        const int index = audio.source == Platform::StreamAudio::Source::system ? 0 : 1;
        if (!m_draining || m_passed[index] || audio.sampleRate <= 0) return;
        // The part heard before the segment's end is the segment's; what follows is not.
        const qint64 before = std::min<qint64>(
            audio.frames, std::max<qint64>(0, (m_until - audio.timeNs) * audio.sampleRate / 1000000000LL));
        if (before > 0) {
            Platform::StreamAudio head = audio;
            head.frames = int(before);
            m_draining->addAudio(head);
        }
        if (before < audio.frames) {
            m_passed[index] = true;
            if (--m_waitingFor <= 0) drained = takeDrained();
        }
    }
    if (drained) drained();
}

void RecorderSink::streamStopped(const Platform::StreamError&) {
    std::function<void()> drained;
    {
        std::lock_guard guard(m_lock);
        m_ended = true;  // no more sound will come
        drained = takeDrained();
    }
    if (drained) drained();
    if (onStreamStop) onStreamStop();
}

}  // namespace quillmar
