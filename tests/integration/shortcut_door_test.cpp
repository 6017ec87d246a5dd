// Which door the global shortcuts take, over the session type, XDG_CURRENT_DESKTOP and what
// the session bus answers.
#include <gtest/gtest.h>

#include "platform/linux/shortcut_door.h"

namespace zubi::lnx {
namespace {

using platform::ShortcutDoor;

// The rows pin down an order of preference. Without Wayland the answer is own_keys even when every
// bus fact is true. Under KDE kglobalaccel wins over a portal of version 1, and the portal is
// taken only when that service is absent. A portal version of 0 means no portal interface, so
// GNOME then falls back to its schema, or to none without it. The desktop is matched by whole
// colon-separated entries: "ubuntu:GNOME" counts as GNOME, "GNOMEish" does not.
TEST(ShortcutDoor, ChosenFromTheSession) {
  struct Row {
    const char* what;
    // Filled by position, and its last four values are all bools, so two swapped ones still
    // compile and quietly test another session.
    DoorFacts facts;
    ShortcutDoor door;
  };
  // Facts: wayland, desktop, portal version, Registry, Register accepted, kglobalaccel, GNOME schema.
  const Row rows[] = {
      {"X11, whatever the bus offers", {false, "KDE", 2, true, true, true, true}, ShortcutDoor::own_keys},
      {"Plasma 5.27/6 with portal 1.16: no id for us, kglobalaccel can",
       {true, "KDE", 1, false, false, true, false}, ShortcutDoor::kglobalaccel},
      {"Plasma with a portal that took our id: its keys would be lost under our id",
       {true, "KDE", 1, true, true, true, false}, ShortcutDoor::kglobalaccel},
      {"Plasma, Registry present, Register refused", {true, "KDE", 1, true, false, true, false},
       ShortcutDoor::kglobalaccel},
      {"Plasma without its service: the portal all the same", {true, "KDE", 1, true, false, false, false},
       ShortcutDoor::portal},
      {"GNOME 48 and later", {true, "GNOME", 1, true, true, false, true}, ShortcutDoor::portal},
      {"GNOME 43-47: no portal interface, the schema is there",
       {true, "ubuntu:GNOME", 0, false, false, false, true}, ShortcutDoor::gnome},
      {"GNOME without its schemas", {true, "GNOME", 0, false, false, false, false}, ShortcutDoor::none},
      {"Hyprland", {true, "Hyprland", 1, true, true, false, false}, ShortcutDoor::portal},
      {"Hyprland with an old portal: still asked", {true, "Hyprland", 1, false, false, false, false},
       ShortcutDoor::portal},
      {"sway: no portal interface", {true, "sway", 0, false, false, false, true}, ShortcutDoor::none},
      {"Plasma's service without XDG_CURRENT_DESKTOP", {true, "", 0, false, false, true, false},
       ShortcutDoor::kglobalaccel},
      {"a desktop name only containing GNOME", {true, "GNOMEish", 0, false, false, false, true}, ShortcutDoor::none},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the label tells
  // which row failed.
  for (const Row& r : rows) EXPECT_EQ(choose_shortcut_door(r.facts), r.door) << r.what;
}

}  // namespace
}  // namespace zubi::lnx
