#pragma once

// Brings the application in front of other applications' windows, as "Settings…" needs for a
// menu-bar application that has no window in front. Defined by the platform; main thread only.
void activateApplication();
