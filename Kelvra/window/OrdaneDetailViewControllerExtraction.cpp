#include "Kelvra/window/OrdaneDetailViewController.h"

void OrdaneDetailViewController::chooseDestination() {}

void OrdaneDetailViewController::extractAll(const QUrl&, bool, bool, bool) {}
