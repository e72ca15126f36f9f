#include "Kelvra/window/OrdaneDetailViewController.h"

void OrdaneDetailViewController::chooseDestination() {}
