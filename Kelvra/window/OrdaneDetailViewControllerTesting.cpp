#include "Kelvra/window/OrdaneDetailViewController.h"

void OrdaneDetailViewController::testArchive() {}

void OrdaneDetailViewController::showInformation() {}
