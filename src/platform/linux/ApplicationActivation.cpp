#include "platform/ApplicationActivation.h"

// The desktop brings an application forward with its window: QWindow::requestActivate is all.
void activateApplication() {}
