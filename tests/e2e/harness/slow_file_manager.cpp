// A file manager on the session bus that takes its time: it owns
// org.freedesktop.FileManager1 and answers ShowItems only after a delay. Each step is a line in
// a log file: "ready" once the name is owned, "asked <uri>" when a call arrives, "answered" when
// the reply goes.
//
//   slow_file_manager <log file> <delay in ms>
#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const char* kInterface = R"(<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowItems">
      <arg type="as" name="uris" direction="in"/>
      <arg type="s" name="startup_id" direction="in"/>
    </method>
  </interface>
</node>)";

std::string log_path;
guint delay_ms = 0;

void log_line(const std::string& line) {
    if (FILE* log = std::fopen(log_path.c_str(), "a")) {
        std::fprintf(log, "%s\n", line.c_str());
        std::fclose(log);
    }
}

void on_call(GDBusConnection* /*bus*/, const gchar* /*sender*/, const gchar* /*path*/,
             const gchar* /*interface*/, const gchar* method, GVariant* parameters,
             GDBusMethodInvocation* invocation, gpointer /*data*/) {
    if (g_strcmp0(method, "ShowItems") != 0)
        return;
    GVariantIter* uris = nullptr;
    const gchar* startup = nullptr;
    g_variant_get(parameters, "(as&s)", &uris, &startup);
    const gchar* uri = nullptr;
    while (g_variant_iter_next(uris, "&s", &uri))
        log_line(std::string("asked ") + uri);
    g_variant_iter_free(uris);
    g_timeout_add(
        delay_ms,
        [](gpointer data) -> gboolean {
            log_line("answered");
            g_dbus_method_invocation_return_value(static_cast<GDBusMethodInvocation*>(data),
                                                  nullptr);
            return G_SOURCE_REMOVE;
        },
        invocation);
}

void on_bus(GDBusConnection* bus, const gchar* /*name*/, gpointer /*data*/) {
    static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterface, nullptr);
    g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1", node->interfaces[0],
                                      &vtable, nullptr, nullptr, nullptr);
    g_dbus_node_info_unref(node);
}

void on_name(GDBusConnection* /*bus*/, const gchar* /*name*/, gpointer /*data*/) {
    log_line("ready");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3)
        return 2;
    log_path = argv[1];
    delay_ms = static_cast<guint>(std::strtoul(argv[2], nullptr, 10));
    g_bus_own_name(G_BUS_TYPE_SESSION, "org.freedesktop.FileManager1", G_BUS_NAME_OWNER_FLAGS_NONE,
                   on_bus, on_name, nullptr, nullptr, nullptr);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(loop);
    return 0;
}
