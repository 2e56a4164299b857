#pragma once
// The host's own services a page may call (`plugin:<service>|<operation>`),
// each admitted first by the permission set.
namespace vantly {

class AppShell;

// Registers the app, event, window, opener, process, dialog and file handlers.
void add_host_services(AppShell& shell);

}  // namespace vantly
