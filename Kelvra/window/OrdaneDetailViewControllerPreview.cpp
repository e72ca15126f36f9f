#include "Kelvra/window/OrdaneDetailViewController.h"

void OrdaneDetailViewController::preview() {}

void OrdaneDetailViewController::previewByDoubleClick() {}
