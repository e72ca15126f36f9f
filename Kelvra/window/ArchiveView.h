#pragma once

#include "Kelvra/window/ArchiveViewDelegate.h"
#include "Kelvra/window/LivenessToken.h"
#include "Rudedoruz/BaseView.h"

#include <QString>

class GXGradientViewEx;
class QLabel;
class QLineEdit;
class QPushButton;

// The bar between the browser's tool bar and its list: the archive icon, a title button
// naming the open archive (a click asks to open another one), and the search field, over
// a horizontal gradient with a thin line along the top and bottom edges.
class ArchiveView : public rdz::BaseView {
    Q_OBJECT
public:
    explicit ArchiveView(QWidget* parent = nullptr);

    ArchiveViewDelegate* delegaet() const { return delegaet_.get(); }
    void setDelegaet(ArchiveViewDelegate* delegate) { delegaet_ = delegate; }

    // Longest name shown whole on the title button, in user-perceived characters.
    static constexpr int maxFileNameLength = 63;

    // The full title ("name - Compressed file"); setting it refreshes the button, whose
    // tooltip then holds the title whole. An empty title brings the prompt back.
    const QString& title() const { return title_; }
    void setTitle(const QString& title);

    // What the button shows for `title`: the name shortened in the middle, followed by the
    // " - Compressed file" suffix (added when the title lacks it).
    static QString displayTitle(const QString& title);
    // `name` when it has at most maxFileNameLength characters; else its start, "..." and
    // its extension, maxFileNameLength characters in all (the extension is dropped when it
    // would leave no room for the start).
    static QString truncateMiddle(const QString& name);

    // Subviews, made with the view and owned by it.
    QLineEdit* searchField = nullptr;
    QPushButton* btnTitle = nullptr;
    QLabel* titleIcon = nullptr;
    QWidget* divider = nullptr;
    QWidget* divider2 = nullptr;
    GXGradientViewEx* mainView = nullptr;

public slots:
    void open_archive_clickWithSender();

protected:
    void addSubViews() override;
    void addConstraints() override;
    void resizeEvent(QResizeEvent* event) override;
    // Picks the colours of the current appearance; runs at creation and on every flip.
    void updateLayer() override;

private:
    void layoutSubviews();

    WeakRef<ArchiveViewDelegate> delegaet_;
    QString title_;
    // The button's whole text; the button shows it shortened in the middle when narrow.
    QString buttonText_;
};
