#include "Kelvra/window/OrdaneDetailViewController.h"

void OrdaneDetailViewController::chooseArchive() {}

void OrdaneDetailViewController::openArchive(const QString&) {}
