// Showing the settings page: Microsoft Edge in its app mode (a plain window with the page
// and no browser controls), found through its App Paths registry entry; without Edge, the
// default browser.
#pragma once

#include <optional>
#include <string>

namespace zubi::win32 {

// Where Edge's window goes, in Edge's own units (pixels at 100 %, which it scales to the
// monitor): the settings window's page size plus a frame, centred on the primary
// monitor's work area.
struct BrowserPlace {
  int x = 0, y = 0, width = 0, height = 0;
};

// msedge.exe from App Paths (the user's entry first, then the machine's; each in the
// 64-bit registry view, then the 32-bit one), when the file is there.
std::optional<std::wstring> find_edge();
// Zubi's own Edge profile: <local application data>\app.zubi.desktop\edge.
std::optional<std::wstring> edge_profile_folder();
BrowserPlace settings_browser_place();
// The whole command line that starts `edge` on `address` in app mode.
std::wstring edge_command_line(const std::wstring& edge, const std::string& address, const std::wstring& profile,
                               const BrowserPlace& place);

// Shows `address` in Edge, else in the default browser (saying so once on standard
// error). An error text when neither starts.
std::optional<std::string> show_in_browser(const std::string& address);

// Ends the Edge that show_in_browser started (with what it started), as Zubi quits. Edge is
// also ended when Zubi's process ends without this.
void end_settings_browser();

}  // namespace zubi::win32
