/*
 * Runs a child process and passes its output along two paths: raw bytes pile up for the final
 * result, while a line assembler cuts the same chunks into lines for the handler. Both paths
 * decode strictly, so invalid UTF-8 yields nothing instead of replacement characters. The
 * assembler must be finished after the wait, because the last line may have no break.
 */
#include "Kelvra/engine/ProcessRunner.h"

#include "Kelvra/engine/StopSignal.h"
#include "Platform/Core/ChildProcess.h"

#include <QStringDecoder>

namespace {

std::optional<QString> decodeStrictly(const QByteArray& bytes) {
    // Stateless makes a sequence cut off at the end count as an error instead of being held for a
    // next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

bool isLineBreak(QChar c) {
    switch (c.unicode()) {
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x85:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

// Hands complete lines to the handler as they arrive; the bytes after the last line
// break wait for the next read, so a line written in pieces arrives whole.
class LineAssembler {
public:
    explicit LineAssembler(const ProcessRunner::LineHandler& handler)
        : handler_(handler) {}

    void add(const QByteArray& chunk) {
        if (!handler_)
            return;
        pending_ += chunk;
        // With "ab\ncd" pending, end is 3: "ab" is delivered and "cd" stays. Cutting only after a
        // break also keeps a multi-byte character from being decoded in halves.
        const qsizetype end = endOfLastBreak(pending_);
        if (end == 0)
            return;
        deliver(pending_.left(end));
        pending_.remove(0, end);
    }
    void finish() {
        if (handler_)
            deliver(pending_);
        pending_.clear();
    }

private:
    void deliver(const QByteArray& lines) {
        for (const QString& line : ProcessRunner::splitLines(lines))
            handler_(line);
    }
    // Just past the last line break (one byte, NEL as C2 85, LS and PS as E2 80 A8/A9).
    static qsizetype endOfLastBreak(const QByteArray& bytes) {
        // Scanning backwards makes the first match the last break. Zero can mean "none" because a
        // break ends at 1 or later.
        for (qsizetype i = bytes.size() - 1; i >= 0; --i) {
            const uchar c = uchar(bytes[i]);
            if (c >= 0x0A && c <= 0x0D)
                return i + 1;
            // The lead byte matters: C3 85 is a letter that also ends in 85.
            if (c == 0x85 && i >= 1 && uchar(bytes[i - 1]) == 0xC2)
                return i + 1;
            if ((c == 0xA8 || c == 0xA9) && i >= 2 && uchar(bytes[i - 1]) == 0x80 &&
                uchar(bytes[i - 2]) == 0xE2)
                return i + 1;
        }
        return 0;
    }

    // Held by reference, so the handler must outlive the assembler.
    const ProcessRunner::LineHandler& handler_;
    QByteArray pending_;
};

} // namespace

QStringList ProcessRunner::splitLines(const QByteArray& chunk) {
    const std::optional<QString> text = decodeStrictly(chunk);
    QStringList lines;
    if (!text)
        return lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text->size(); ++i) {
        // The index runs one past the text so that a final piece without a break is emitted too.
        if (i == text->size() || isLineBreak(text->at(i))) {
            // CR LF counts as two breaks; the empty piece between them is dropped here, so
            // "a\r\nb" gives "a" and "b".
            if (i > start)
                lines.append(text->mid(start, i - start));
            start = i + 1;
        }
    }
    return lines;
}

ProcessRunner::Result ProcessRunner::run(const QUrl& executable, const QStringList& arguments,
                                         const std::optional<QUrl>& workingDirectory,
                                         const std::optional<QMap<QString, QString>>& environment,
                                         const LineHandler& lineHandler,
                                         const std::optional<QByteArray>& input,
                                         const StopSignal* stop) const {
    Result result;
    // Nothing is started here and status stays 0, so callers must test stopped before status.
    if (stop && stop->isRequested()) {
        result.stopped = true;
        return result;
    }
    platform::ChildProcess child({.program = executable.toLocalFile(),
                                  .arguments = arguments,
                                  .workingDirectory = workingDirectory ? workingDirectory->toLocalFile() : QString(),
                                  .environment = environment,
                                  .input = input,
                                  .mergeErrors = true});
    QByteArray output;
    LineAssembler lines(lineHandler);
    child.setHandlers([&](const QByteArray& chunk) {
        output += chunk;
        lines.add(chunk);
    });
    child.start();
    if (child.waitForEnd({.stopDescriptor = stop ? stop->descriptor() : -1}) != platform::ChildProcess::Wait::Ended)
        child.stop();
    lines.finish();
    result.stopped = child.wasStopped();
    result.status = child.exitStatus();
    // Decoded in one go, since a chunk may end inside a character.
    result.output = decodeStrictly(output).value_or(QString());
    return result;
}
