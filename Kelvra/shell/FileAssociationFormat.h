#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// Some filename extensions of one archive format and the content type the table names for
// them. Extensions are written without the dot, in lower case.
struct FileAssociationTarget {
    QStringList extensions;
    // A MIME type; none where no type stands for these extensions.
    std::optional<QString> contentTypeIdentifier;
};

// One archive format that Kelvra offers to open by default.
struct FileAssociationFormat {
    // The stable key of the format (the sheet remembers its selection by it).
    QString id;
    QString displayName;
    QList<FileAssociationTarget> targets;
    bool isRecommended = false;

    // Every extension of every target, in target order.
    QStringList extensions() const;

    // The fixed table of the 18 formats, built once.
    static const QList<FileAssociationFormat>& all();
    // The recommended rows of `all()`, in table order: zip, rar, 7zip, zipx, gzip, tar.
    static QList<FileAssociationFormat> recommended();
};
