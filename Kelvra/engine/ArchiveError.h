#pragma once

#include <QString>
#include <exception>
#include <string>

// A failure that archive creation itself detects. System failures (copying, launching a
// tool, moving the result) travel beside it as platform::PosixError.
class ArchiveError : public std::exception {
public:
    enum class Case {
        applicationUnreadable,
        unsupportedFormat,
        encryptionPasswordRequired,
        missingEngine,
        processFailed,
        operationFailed,
        noInput,
        cancelled,
    };

    // The path of the application bundle, file or folder that cannot be read.
    static ArchiveError applicationUnreadable(const QString& path);
    // The raw value of the refused format.
    static ArchiveError unsupportedFormat(const QString& format);
    static ArchiveError encryptionPasswordRequired(const QString& format);
    // The name of the tool that was not found.
    static ArchiveError missingEngine(const QString& tool);
    // The command as shown to the user, its exit status and everything it wrote.
    static ArchiveError processFailed(const QString& command, qint32 code, const QString& output);
    // A complete, already localized message, shown as it is.
    static ArchiveError operationFailed(const QString& message);
    static ArchiveError noInput();
    // A creation stopped on request; nothing of it is left behind.
    static ArchiveError cancelled();

    Case kind() const { return case_; }
    // The text payload: the path, format, tool, command or message of the case.
    const QString& payload() const { return text_; }
    const QString& path() const { return text_; }
    const QString& command() const { return text_; }
    qint32 code() const { return code_; }
    const QString& output() const { return output_; }

    // The user-visible message, from the table of localized texts.
    QString errorDescription() const;
    const char* what() const noexcept override { return what_.c_str(); }

private:
    ArchiveError(Case kind, QString text, qint32 code = 0, QString output = {});

    Case case_;
    QString text_;
    qint32 code_;
    QString output_;
    std::string what_;
};
