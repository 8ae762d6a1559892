/*
 * Follows the desktop's light or dark preference through the portal's Settings interface on the
 * session bus. The constructor asks for a proxy asynchronously. Once the proxy arrives, on_proxy
 * listens to its signals and reads the colour-scheme setting once. That first answer and each
 * later SettingChanged for the same key pass through dark_from_colour_scheme to on_change_. One
 * cancellable is shared by the proxy request and the read, so the destructor can stop both.
 */
#include "colour_scheme.hpp"

#include <cstring>

namespace ombrelin::shell {

namespace {
constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";
}  // namespace

std::optional<bool> dark_from_colour_scheme(GVariant* value) {
  // Read answers the value wrapped in one or two variants.
  GVariant* inner = value ? g_variant_ref(value) : nullptr;
  while (inner && g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
    GVariant* next = g_variant_get_variant(inner);
    g_variant_unref(inner);
    inner = next;
  }
  std::optional<bool> dark;
  if (inner && g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32)) {
    const guint32 scheme = g_variant_get_uint32(inner);
    // Any other number leaves the result empty, so the callback gets no preference rather than a
    // guess.
    if (scheme == 1) dark = true;
    if (scheme == 2) dark = false;
  }
  if (inner) g_variant_unref(inner);
  return dark;
}

DesktopColourScheme::DesktopColourScheme(std::function<void(std::optional<bool>)> on_change)
    : on_change_(std::move(on_change)), cancellable_(g_cancellable_new()) {
  g_dbus_proxy_new_for_bus(G_BUS_TYPE_SESSION, G_DBUS_PROXY_FLAGS_DO_NOT_LOAD_PROPERTIES, nullptr,
                           "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                           "org.freedesktop.portal.Settings", cancellable_, on_proxy, this);
}

DesktopColourScheme::~DesktopColourScheme() {
  // Pending calls finish cancelled and never touch this object again.
  g_cancellable_cancel(cancellable_);
  if (proxy_) {
    g_signal_handlers_disconnect_by_data(proxy_, this);
    g_object_unref(proxy_);
  }
  g_object_unref(cancellable_);
}

void DesktopColourScheme::on_proxy(GObject*, GAsyncResult* result, gpointer data) {
  // This returns before data is touched, since a cancelled finish can arrive after the object is
  // gone.
  GDBusProxy* proxy = g_dbus_proxy_new_for_bus_finish(result, nullptr);
  if (!proxy) return;  // cancelled, or no session bus
  auto* self = static_cast<DesktopColourScheme*>(data);
  self->proxy_ = proxy;
  g_signal_connect(proxy, "g-signal", G_CALLBACK(on_signal), self);
  // A timeout of -1 means the proxy's default timeout.
  g_dbus_proxy_call(proxy, "Read", g_variant_new("(ss)", kNamespace, kKey), G_DBUS_CALL_FLAGS_NONE, -1,
                    self->cancellable_, on_read, self);
}

void DesktopColourScheme::on_read(GObject* proxy, GAsyncResult* result, gpointer data) {
  GVariant* answer = g_dbus_proxy_call_finish(G_DBUS_PROXY(proxy), result, nullptr);
  if (!answer) return;  // cancelled, no portal, or no such setting
  // The reply is a tuple whose first child holds the setting, still wrapped in one or two
  // variants.
  GVariant* value = g_variant_get_child_value(answer, 0);
  static_cast<DesktopColourScheme*>(data)->on_change_(dark_from_colour_scheme(value));
  g_variant_unref(value);
  g_variant_unref(answer);
}

void DesktopColourScheme::on_signal(GDBusProxy*, gchar*, gchar* signal, GVariant* parameters, gpointer data) {
  // The type check comes first, so g_variant_get below is never given parameters of another shape.
  if (std::strcmp(signal, "SettingChanged") != 0 || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
  const gchar* name_space = nullptr;
  const gchar* key = nullptr;
  GVariant* value = nullptr;
  g_variant_get(parameters, "(&s&sv)", &name_space, &key, &value);
  if (std::strcmp(name_space, kNamespace) == 0 && std::strcmp(key, kKey) == 0) {
    static_cast<DesktopColourScheme*>(data)->on_change_(dark_from_colour_scheme(value));
  }
  // The "v" out-argument is a new reference and is released here, while the &s strings point into
  // parameters and are not freed.
  g_variant_unref(value);
}

}  // namespace ombrelin::shell
