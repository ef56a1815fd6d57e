#pragma once

#include <memory>

class DDCControlling;
class DisplaySource;
class LoginItem;
class SettingsStore;
class SystemEvents;

// What the running application is composed of on this platform. Chosen in one place at start-up.
struct PlatformServices {
    std::shared_ptr<SettingsStore> store;
    std::shared_ptr<DDCControlling> ddc; // external monitors
    std::shared_ptr<DDCControlling> builtIn; // the built-in panel
    std::shared_ptr<const DisplaySource> displaySource;
    std::shared_ptr<LoginItem> loginItem; // launch at login
    std::shared_ptr<SystemEvents> events = {}; // plug, wake and outside changes; may be absent
};

PlatformServices makePlatformServices();
