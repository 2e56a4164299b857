// The baseline of the start-up and memory figures: the least a program with
// one WebKitGTK view does. One shown window, one view with default settings,
// a blank page. It prints "loaded <monotonic µs>" once the page has loaded
// (the same clock as the benchmark driver's) and then idles until a signal.
//
// Options, for choosing the app's WebKit settings by measurement (the
// baseline itself runs without any):
//   --cache-model viewer|browser   --acceleration never|always|on-demand
//   --memory-limit <MB>            --uri <address>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  const char* cache_model = nullptr;
  const char* acceleration = nullptr;
  const char* uri = "about:blank";
  int memory_limit = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--cache-model")) cache_model = argv[i + 1];
    else if (!std::strcmp(argv[i], "--acceleration")) acceleration = argv[i + 1];
    else if (!std::strcmp(argv[i], "--memory-limit")) memory_limit = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--uri")) uri = argv[i + 1];
  }

  WebKitMemoryPressureSettings* pressure = nullptr;
  if (memory_limit > 0) {
    pressure = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(pressure, memory_limit);
  }
  WebKitWebContext* context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", pressure, nullptr));
  if (cache_model) {
    webkit_web_context_set_cache_model(context, !std::strcmp(cache_model, "viewer") ? WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER
                                                                                     : WEBKIT_CACHE_MODEL_WEB_BROWSER);
  }
  GtkWidget* view = webkit_web_view_new_with_context(context);
  if (acceleration) {
    WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
    webkit_settings_set_hardware_acceleration_policy(
        settings, !std::strcmp(acceleration, "never")    ? WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER
                  : !std::strcmp(acceleration, "always") ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS
                                                         : WEBKIT_HARDWARE_ACCELERATION_POLICY_ON_DEMAND);
  }

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare view");
  gtk_window_set_default_size(GTK_WINDOW(window), 310, 580);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                     if (event != WEBKIT_LOAD_FINISHED) return;
                     std::printf("loaded %lld\n", static_cast<long long>(g_get_monotonic_time()));
                     std::fflush(stdout);
                   }),
                   nullptr);
  g_unix_signal_add(SIGTERM, +[](gpointer) -> gboolean {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }, nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
  gtk_widget_show_all(window);
  gtk_main();
  if (pressure) webkit_memory_pressure_settings_free(pressure);
  return 0;
}
