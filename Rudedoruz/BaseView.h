#pragma once

#include "Platform/Ui/ViewFactory.h"

#include <QRect>
#include <QWidget>

namespace rdz {

// Base of the system's custom views: layer-backed, children built in `addSubViews`, laid
// out in `addConstraints` (both run once, after construction, when the view is made
// through NSViewExt or platform::make), and colours chosen in `updateLayer`, which runs
// once the hooks have run and again whenever the appearance flips between light and dark.
class BaseView : public QWidget, public platform::TwoPhaseView {
    Q_OBJECT
public:
    explicit BaseView(const QRect& frame = {}, QWidget* parent = nullptr);

    void setup() override;

protected:
    virtual void updateLayer() {}
};

} // namespace rdz
