#pragma once
// GIO (with GObject) and libsecret, loaded when first needed instead of at start: a session may
// never post a suite notification, launch a desktop entry or open the keyring, and loading these
// libraries, with the ones they bring along, costs every start time and memory. GLib itself is
// linked as usual (Qt's event loop loads it anyway).
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <libsecret/secret.h>

namespace platform::native {

struct GioFunctions {
    decltype(&::g_object_unref) objectUnref;
    decltype(&::g_bus_get_sync) busGetSync;
    decltype(&::g_dbus_connection_emit_signal) emitSignal;
    decltype(&::g_dbus_connection_flush_sync) flushSync;
    decltype(&::g_dbus_connection_signal_subscribe) signalSubscribe;
    decltype(&::g_dbus_connection_signal_unsubscribe) signalUnsubscribe;
    decltype(&::g_desktop_app_info_new_from_filename) desktopAppInfoNewFromFilename;
    decltype(&::g_app_launch_context_new) appLaunchContextNew;
    decltype(&::g_app_info_launch) appInfoLaunch;
};

struct SecretFunctions {
    decltype(&::g_object_unref) objectUnref;
    decltype(&::secret_service_disconnect) serviceDisconnect;
    decltype(&::secret_service_get_sync) serviceGetSync;
    decltype(&::secret_service_store_sync) serviceStoreSync;
    decltype(&::secret_password_lookup_binary_sync) passwordLookupBinarySync;
    decltype(&::secret_password_clear_sync) passwordClearSync;
    decltype(&::secret_value_new) valueNew;
    decltype(&::secret_value_get) valueGet;
    decltype(&::secret_value_unref) valueUnref;
};

// The library's functions, loaded on the first call (from any thread) and kept for the rest of the
// process; nullptr when the library or one of its functions is missing.
const GioFunctions* gioFunctions();
const SecretFunctions* secretFunctions();

} // namespace platform::native
