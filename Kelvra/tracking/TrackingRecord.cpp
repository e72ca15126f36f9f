/*
 * Reads and updates a property list with libplist, opening the file anew on each call.
 * readRecord() converts the whole tree to Qt values, while storeCode() changes one entry in the
 * libplist tree itself, so the other entries never pass through valueOf(). A file without a
 * dictionary gives readRecord() no result but lets storeCode() start an empty one.
 */
#include "Kelvra/tracking/TrackingRecord.h"

#include "Platform/Core/PrivateFolder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <memory>
#include <plist/plist.h>

namespace tracking {

namespace {

using Plist = std::unique_ptr<void, void (*)(plist_t)>;

// The result is null for a missing, empty or unparsable file; otherwise the caller owns the tree
// and plist_free() releases it.
Plist readPlist(const QString& path) {
    QFile file(path);
    plist_t root = nullptr;
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        // libplist takes a 32-bit length, so a larger file is left unread rather than cut by the
        // cast.
        if (!bytes.isEmpty() && bytes.size() <= std::numeric_limits<uint32_t>::max())
            plist_from_memory(bytes.constData(), uint32_t(bytes.size()), &root);
    }
    return Plist(root, plist_free);
}

QString stringOf(plist_t node) {
    char* value = nullptr;
    // libplist hands out a copy to be freed here. For a node of another type the pointer stays
    // null, which gives an empty text.
    plist_get_string_val(node, &value);
    const QString text = QString::fromUtf8(value);
    free(value);
    return text;
}

QVariant valueOf(plist_t node) {
    switch (plist_get_node_type(node)) {
    case PLIST_STRING:
        return stringOf(node);
    case PLIST_BOOLEAN: {
        uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return bool(value);
    }
    case PLIST_UINT: {
        uint64_t value = 0;
        plist_get_uint_val(node, &value);
        return qulonglong(value);
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        return value;
    }
    case PLIST_DATA: {
        char* bytes = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &bytes, &length);
        // QByteArray copies the bytes, so libplist's buffer can go right after.
        const QByteArray data(bytes, qsizetype(length));
        free(bytes);
        return data;
    }
    case PLIST_DATE: {
        int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        // Property-list dates count from 2001-01-01.
        return QDateTime::fromSecsSinceEpoch(978307200LL + sec, Qt::UTC).addMSecs(usec / 1000);
    }
    case PLIST_ARRAY: {
        QVariantList list;
        for (uint32_t i = 0; i < plist_array_get_size(node); ++i)
            list << valueOf(plist_array_get_item(node, i));
        return list;
    }
    case PLIST_DICT: {
        QVariantMap map;
        plist_dict_iter iterator = nullptr;
        plist_dict_new_iter(node, &iterator);
        for (;;) {
            char* key = nullptr;
            plist_t item = nullptr;
            // A null key marks the end. The key is a copy to free, but the item still belongs to
            // the dictionary and must not be freed.
            plist_dict_next_item(node, iterator, &key, &item);
            if (!key)
                break;
            map.insert(QString::fromUtf8(key), valueOf(item));
            free(key);
        }
        free(iterator);
        return map;
    }
    // Other node types become an invalid QVariant; inside a dictionary their key is still listed.
    default:
        return {};
    }
}

// The record's folder, the user's own and closed to others; folders missing above it are
// made the same way, as the desktop's rules for data folders ask, and those there are left
// as they are.
bool makeFolder(const QString& folder) {
    const QString parent = QFileInfo(folder).absolutePath();
    // The root is its own parent, which ends the recursion. Missing folders are made from the top
    // down, and the first failure stops the rest.
    if (parent != folder && !QFileInfo(parent).isDir() && !makeFolder(parent))
        return false;
    return platform::makePrivateFolder(folder);
}

} // namespace

std::optional<QVariantMap> readRecord(const QString& path) {
    const Plist root = readPlist(path);
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT)
        return std::nullopt;
    return valueOf(root.get()).toMap();
}

bool storeCode(const QString& path, const QString& code) {
    Plist root = readPlist(path);
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT)
        root = Plist(plist_new_dict(), plist_free);
    // The dictionary takes over the new node and replaces an earlier "Code".
    plist_dict_set_item(root.get(), "Code", plist_new_string(code.toUtf8().constData()));
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root.get(), &xml, &length);
    if (!xml)
        return false;
    const QByteArray bytes(xml, qsizetype(length));
    plist_to_xml_free(xml);

    // This must come before the save, as QSaveFile puts its temporary file beside the target and
    // needs the folder to exist.
    if (!makeFolder(QFileInfo(path).absolutePath()))
        return false;
    QSaveFile file(path);
    // If a step fails, commit() is not reached or does not succeed, and the previous record stays
    // in place.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

} // namespace tracking
