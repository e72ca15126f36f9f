// Alerts and file panels as the application shows them: the default-opener prompt, result
// alerts, and the open and save panels, through the presenter's own builders.

#include "gallery/GalleryPiece.h"

#include "Kelvra/engine/LocalizedTexts.h"
#include "Kelvra/engine/ResultCodeMessages.h"
#include "Kelvra/engine/TextFunctions.h"
#include "Platform/Ui/DialogPresenter.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QTemporaryDir>

namespace gallery {
namespace {

Built alert(const platform::Alert& alert) {
    return ownWindow(platform::DialogPresenter::makeMessageBox(alert));
}

Built defaultOpenerPrompt() {
    platform::Alert prompt(texts::fill(texts::setAsDefaultExtractor, appDisplayName()), QString(),
                           {texts::makeDefault, texts::close});
    prompt.checkBoxTitle = texts::dontRemindMeLater;
    return alert(prompt);
}

Built resultAlert(const QString& message, platform::AlertStyle style) {
    platform::Alert result(message, {}, {texts::ok});
    result.style = style;
    return alert(result);
}

// A folder of a few archives and folders for the panels to show.
struct PanelStage {
    QTemporaryDir folder;
    std::unique_ptr<QFileDialog> dialog;
};

Built panel(platform::FilePanel settings) {
    auto stage = std::make_shared<PanelStage>();
    for (const char* name : {"Holiday photos", "Letters"})
        QDir(stage->folder.path()).mkdir(QString::fromLatin1(name));
    for (const char* name : {"backup.zip", "notes.tar.gz", "report.7z"}) {
        QFile file(stage->folder.filePath(QString::fromLatin1(name)));
        if (file.open(QIODevice::WriteOnly))
            file.write("archive");
    }
    settings.directoryURL = QUrl::fromLocalFile(stage->folder.path());
    stage->dialog.reset(platform::DialogPresenter::makeFileDialog(settings));
    stage->dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    stage->dialog->resize(720, 440);
    return {stage->dialog.get(), stage};
}

// The compress page's Add Files: several files at once.
platform::FilePanel addFiles() {
    platform::FilePanel settings;
    settings.allowsMultipleSelection = true;
    return settings;
}

platform::FilePanel destination() {
    platform::FilePanel settings;
    settings.canChooseFiles = false;
    settings.canChooseDirectories = true;
    settings.message = texts::selectDestinationFolderForExtraction;
    return settings;
}

platform::FilePanel savePanel() {
    platform::FilePanel settings;
    settings.kind = platform::FilePanel::Kind::Save;
    settings.nameFieldStringValue = QStringLiteral("Letters.zip");
    return settings;
}

} // namespace

std::vector<Piece> alertPieces() {
    return {
        {"default-opener-prompt", defaultOpenerPrompt},
        {"result-alert-no-errors",
         [] { return resultAlert(texts::noErrorsDetected, platform::AlertStyle::Informational); }},
        {"result-alert-damaged",
         [] { return resultAlert(extractionErrorMessage(17), platform::AlertStyle::Warning); }},
        {"open-panel-add-files", [] { return panel(addFiles()); }},
        {"open-panel-destination", [] { return panel(destination()); }},
        {"save-panel", [] { return panel(savePanel()); }},
    };
}

} // namespace gallery
