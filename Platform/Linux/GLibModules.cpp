/*
 * Opens GIO and libsecret at run time and fills one table of function pointers for each. The two
 * public functions pass loadOnce a library name and a lambda that binds the slots, and Binder
 * records whether a symbol was missing. The outcome, table or nullptr, is kept, so a failed load
 * is not tried again.
 */
#include "Platform/Linux/GLibModules.hpp"

#include <dlfcn.h>

namespace platform::native {
namespace {

// Fills every slot of a table from one library; false when the library or a function is missing.
class Binder {
public:
    // RTLD_NOW resolves the library's own undefined functions here, so an unusable library shows
    // up as a null handle and not in a later call.
    explicit Binder(const char* soname) : library_(dlopen(soname, RTLD_NOW | RTLD_LOCAL)) {}

    template <class Function> void operator()(Function& slot, const char* name) {
        slot = library_ ? reinterpret_cast<Function>(dlsym(library_, name)) : nullptr;
        // Once one symbol is missing this stays false, whatever is found afterwards.
        complete_ = complete_ && slot;
    }
    bool complete() const { return library_ && complete_; }

private:
    void* library_; // never closed: the functions are used until the process ends
    bool complete_ = true;
};

// The table of `Table`, bound by `bindAll` from `soname` on the first call.
template <class Table, class BindAll> const Table* loadOnce(const char* soname, BindAll bindAll) {
    // The initialiser of a local static runs once even when threads race to it, and each Table
    // type has statics of its own.
    static const Table* loaded = [&]() -> const Table* {
        static Table table{};
        Binder bind(soname);
        bindAll(table, bind);
        return bind.complete() ? &table : nullptr;
    }();
    return loaded;
}

} // namespace

const GioFunctions* gioFunctions() {
    return loadOnce<GioFunctions>("libgio-2.0.so.0", [](GioFunctions& table, Binder& bind) {
        // This function belongs to GObject; dlsym finds it because it also searches the libraries
        // that the opened one depends on.
        bind(table.objectUnref, "g_object_unref");
        bind(table.busGetSync, "g_bus_get_sync");
        bind(table.emitSignal, "g_dbus_connection_emit_signal");
        bind(table.flushSync, "g_dbus_connection_flush_sync");
        bind(table.signalSubscribe, "g_dbus_connection_signal_subscribe");
        bind(table.signalUnsubscribe, "g_dbus_connection_signal_unsubscribe");
        bind(table.desktopAppInfoNewFromFilename, "g_desktop_app_info_new_from_filename");
        bind(table.appLaunchContextNew, "g_app_launch_context_new");
        bind(table.appInfoLaunch, "g_app_info_launch");
    });
}

// A slot added to the struct needs a bind line here too: an unbound slot stays null while
// complete() still reports true.
const SecretFunctions* secretFunctions() {
    return loadOnce<SecretFunctions>("libsecret-1.so.0", [](SecretFunctions& table, Binder& bind) {
        bind(table.objectUnref, "g_object_unref");
        bind(table.serviceDisconnect, "secret_service_disconnect");
        bind(table.serviceGetSync, "secret_service_get_sync");
        bind(table.serviceStoreSync, "secret_service_store_sync");
        bind(table.passwordLookupBinarySync, "secret_password_lookup_binary_sync");
        bind(table.passwordClearSync, "secret_password_clear_sync");
        bind(table.valueNew, "secret_value_new");
        bind(table.valueGet, "secret_value_get");
        bind(table.valueUnref, "secret_value_unref");
    });
}

} // namespace platform::native
