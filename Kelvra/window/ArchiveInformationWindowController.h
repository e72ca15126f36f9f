#pragma once

#include "Platform/Ui/WindowController.h"

#include <memory>

class GXGradientView;
class QPushButton;
class ZPArchiveDescription;
namespace rdz {
class ZPLabel;
}

// The archive information sheet: two bars comparing the uncompressed and the compressed size, then name,
// path, counts, time, sizes, ratio, encryption and solidity. The browser makes one per showing, sets
// `descriptions`, calls updateValues() and begins the window as a sheet; OK or the close button ends the
// sheet with code 1.
class ArchiveInformationWindowController : public platform::WindowController {
    Q_OBJECT
public:
    explicit ArchiveInformationWindowController(QObject* parent = nullptr);

    // Not owned: the reader keeps the summary and may replace it while the sheet shows.
    std::shared_ptr<ZPArchiveDescription> descriptions() const { return descriptions_.lock(); }
    void setDescriptions(const std::shared_ptr<ZPArchiveDescription>& descriptions) {
        descriptions_ = descriptions;
    }

    // Fills the sheet from `descriptions`; does nothing once they are gone.
    void updateValues();

    static constexpr int fullBarWidth = 180;
    static constexpr int emptyBarWidth = 10;

    // Subviews, made with the window and owned by it.
    GXGradientView* originalSizeView = nullptr;
    GXGradientView* compressedSizeView = nullptr;
    rdz::ZPLabel* lbTitle = nullptr;
    rdz::ZPLabel* lbOriginalKey = nullptr;
    rdz::ZPLabel* lbOriginalValue = nullptr;
    rdz::ZPLabel* lbCompressKey = nullptr;
    rdz::ZPLabel* lbCompressValue = nullptr;
    rdz::ZPLabel* lbFileNameKey = nullptr;
    rdz::ZPLabel* lbFileNameValue = nullptr;
    rdz::ZPLabel* lbPathKey = nullptr;
    rdz::ZPLabel* lbPathValue = nullptr;
    rdz::ZPLabel* lbFileCountKey = nullptr;
    rdz::ZPLabel* lbFileCountValue = nullptr;
    rdz::ZPLabel* lbDirCountKey = nullptr;
    rdz::ZPLabel* lbDirCountValue = nullptr;
    rdz::ZPLabel* lbModifyTimeKey = nullptr;
    rdz::ZPLabel* lbModifyTimeValue = nullptr;
    rdz::ZPLabel* lbOriginal2Key = nullptr;
    rdz::ZPLabel* lbOriginal2Value = nullptr;
    rdz::ZPLabel* lbCompress2Key = nullptr;
    rdz::ZPLabel* lbCompress2Value = nullptr;
    rdz::ZPLabel* lbCompressRatioKey = nullptr;
    rdz::ZPLabel* lbCompressRatioValue = nullptr;
    rdz::ZPLabel* lbEncryptKey = nullptr;
    rdz::ZPLabel* lbEncryptValue = nullptr;
    rdz::ZPLabel* lbSolidKey = nullptr;
    rdz::ZPLabel* lbSolidValue = nullptr;
    QPushButton* btnOk = nullptr;

public slots:
    void ok_clickWithSender();

protected:
    void windowWillClose() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void makeViews();
    void buildContent();
    void layoutContent();
    void fillSizes(qint64 originalSize, qint64 compressSize);
    void setTruncatedText(rdz::ZPLabel* label, const QString& text);

    std::weak_ptr<ZPArchiveDescription> descriptions_;
    int originalBarWidth_ = 0;
    int compressedBarWidth_ = 0;
};
