// The real settings helper on its own X server. This program plays the main program: it
// starts the helper over a socket pair, answers the page's calls with the real codec and
// emits events from a second thread. The test build of the helper opens a driver page
// that asks for its next step with the call "next_step" and sends back each outcome with
// the following request, so every check here sees what the page itself saw.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ipc/protocol.h"
#include "look/preview.h"
#include "look/sprite.h"
#include "x_tools.h"  // last: it brings Xlib and its macros

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Json = nlohmann::json;
namespace ipc = zubi::ipc;
using zubi::testing_x::ask_to_close;
using zubi::testing_x::run;

// The web engine starts slowly on a busy machine; these bound waits, they time nothing.
constexpr auto kStart = 90s;
constexpr auto kStep = 30s;

// Runs `argv` with `keep_fd` (if any) inherited; every other descriptor of ours is
// close-on-exec.
pid_t spawn(const std::vector<std::string>& argv, int keep_fd = -1) {
  pid_t pid = fork();
  if (pid == 0) {
    if (keep_fd >= 0) fcntl(keep_fd, F_SETFD, 0);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  return pid;
}

// Waits for `pid` to end; its exit status, or -1 on a signal, nullopt on timeout.
std::optional<int> wait_exit(pid_t pid, std::chrono::milliseconds timeout) {
  auto end = Clock::now() + timeout;
  while (Clock::now() < end) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(20ms);
  }
  return std::nullopt;
}

// The helper as the program sees it: a process and our end of the socket pair.
struct Helper {
  pid_t pid = -1;
  int fd = -1;
  bool reaped = false;
  ipc::LineBuffer input;
  std::deque<std::string> lines;
  std::mutex write_mutex;  // one whole line at a time, from any thread

  explicit Helper(const char* binary) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return;
    pid = spawn({binary, "--ipc-fd=" + std::to_string(sv[1])}, sv[1]);
    close(sv[1]);
    fd = sv[0];
  }
  ~Helper() {
    if (fd >= 0) close(fd);
    if (pid > 0 && !reaped) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }

  bool send(const std::string& line) {
    std::lock_guard lock(write_mutex);
    std::size_t done = 0;
    while (done < line.size()) {
      ssize_t n = ::send(fd, line.data() + done, line.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }
  void reply(std::uint64_t id, bool ok, const std::string& json) {
    send(ipc::encode_reply(id, zubi::platform::CommandReply{ok, json}));
  }

  // The next line from the helper; nullopt on EOF or timeout.
  std::optional<std::string> read_line(std::chrono::milliseconds timeout) {
    auto end = Clock::now() + timeout;
    while (lines.empty()) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buf[65536];
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return std::nullopt;
      input.feed(
          std::string_view(buf, static_cast<std::size_t>(n)),
          [&](std::string_view l) { lines.emplace_back(l); }, [] {});
    }
    std::string l = std::move(lines.front());
    lines.pop_front();
    return l;
  }

  std::optional<int> exit_status(std::chrono::milliseconds timeout) {
    auto s = wait_exit(pid, timeout);
    if (s) reaped = true;
    return s;
  }
};

// Steers the driver page and answers its other calls the way the program would.
struct Driver {
  explicit Driver(Helper& h) : helper(h) {}
  Helper& helper;
  std::optional<std::uint64_t> step_id;  // the page's waiting "next_step" call
  std::vector<std::string> calls;        // names of every call seen, in order
  std::vector<ipc::Malformed> malformed;
  std::vector<std::uint64_t> slow;  // calls deliberately left unanswered
  int shown = 0;                      // "shown" lines seen

  void answer(const ipc::Call& c) {
    Json args = Json::parse(c.args_json);
    if (c.cmd == "echo") {
      helper.reply(c.id, true, c.args_json);
    } else if (c.cmd == "fail_text") {
      helper.reply(c.id, false, R"("falhou")");
    } else if (c.cmd == "fail_object") {
      helper.reply(c.id, false, R"({"field":"toggleChase","message":"Atalho inválido"})");
    } else if (c.cmd == "malformed_reply") {
      helper.send("{\"t\":\"reply\",\"id\":" + std::to_string(c.id) + ",\"ok\":\"sim\",\"value\":1}\n");
    } else if (c.cmd == "garbage_first") {
      // Junk of every kind first; the real answer after it must still get through.
      helper.send("isto não é JSON\n");
      helper.send("{\"t\":\"reply\",\"id\":" + std::to_string(c.id) + ",\"ok\":tr\n");
      helper.send(std::string(ipc::kMaxLine + 10, 'x') + "\n");
      helper.send("{\"t\":\"unknown\"}\n");
      helper.reply(424242, true, "1");
      helper.reply(c.id, true, R"("depois do lixo")");
    } else if (c.cmd == "slow") {
      slow.push_back(c.id);
    } else {
      // What the program answers for a name it does not know.
      helper.reply(c.id, false, Json("comando desconhecido: " + c.cmd).dump());
    }
  }

  // Handles calls until the page asks for its next step; returns the last step's outcome.
  Json await_step(std::chrono::milliseconds timeout) {
    auto end = Clock::now() + timeout;
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
      auto line = helper.read_line(left);
      if (!line) {
        ADD_FAILURE() << "no step from the page (helper gone or silent)";
        return Json();
      }
      ipc::FromHelper msg = ipc::parse_from_helper(*line);
      if (std::holds_alternative<ipc::Shown>(msg)) {
        ++shown;
        continue;
      }
      if (auto* m = std::get_if<ipc::Malformed>(&msg)) {
        malformed.push_back(*m);
        if (m->id) helper.reply(*m->id, false, Json(m->why).dump());
        continue;
      }
      const auto& call = std::get<ipc::Call>(msg);
      calls.push_back(call.cmd);
      if (call.cmd == "next_step") {
        step_id = call.id;
        return Json::parse(call.args_json).value("outcome", Json());
      }
      answer(call);
    }
  }

  // Hands the page one step and returns what it reports (its "result").
  Json step(const Json& op, std::chrono::milliseconds timeout = kStep) {
    if (!step_id) {
      ADD_FAILURE() << "the page is not waiting for a step";
      return Json();
    }
    helper.reply(*step_id, true, op.dump());
    step_id.reset();
    Json outcome = await_step(timeout);
    EXPECT_FALSE(outcome.contains("error")) << outcome.dump();
    return outcome.value("result", Json());
  }
};

class DriverPage : public testing::Test {
 protected:
  Helper helper{ZUBI_SETTINGS_TEST_BIN};
  Driver page{helper};
  void SetUp() override {
    ASSERT_GT(helper.pid, 0);
    Json first = page.await_step(kStart);
    ASSERT_TRUE(page.step_id.has_value()) << "the driver page never called";
    EXPECT_TRUE(first.is_null());
  }
};

Json invoke(Driver& d, const char* name, const Json& args) {
  return d.step({{"op", "invoke"}, {"name", name}, {"args", args}});
}

TEST_F(DriverPage, CommandsAnswerAndFailAsTheProgramSays) {
  Json args = {{"text", "olá — \u2028</script>\"'"}, {"n", 5}, {"list", {1, nullptr, true}}};
  EXPECT_EQ(invoke(page, "echo", args), Json({{"ok", true}, {"value", args}}));
  EXPECT_EQ(page.step({{"op", "invoke_no_args"}, {"name", "echo"}}),
            Json({{"ok", true}, {"value", Json::object()}}));
  EXPECT_EQ(invoke(page, "fail_text", Json::object()), Json({{"ok", false}, {"value", "falhou"}}));
  EXPECT_EQ(invoke(page, "fail_object", Json::object()),
            Json({{"ok", false},
                  {"value", {{"field", "toggleChase"}, {"message", "Atalho inválido"}}}}));
  EXPECT_EQ(invoke(page, "no_such_command", Json::object()),
            Json({{"ok", false}, {"value", "comando desconhecido: no_such_command"}}));
  // A reply the helper cannot read fails the call instead of leaving it hanging.
  EXPECT_EQ(invoke(page, "malformed_reply", Json::object()),
            Json({{"ok", false}, {"value", "resposta inválida do programa"}}));
  EXPECT_EQ(invoke(page, "garbage_first", Json::object()),
            Json({{"ok", true}, {"value", "depois do lixo"}}));

  // Many calls at once: each answer reaches its own caller.
  Json many = page.step({{"op", "invoke_many"}, {"name", "echo"}, {"count", 40}});
  ASSERT_EQ(many.size(), 40u);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(many[i], Json({{"ok", true}, {"value", {{"i", i}}}}));
}

TEST_F(DriverPage, BadCallsAreRefusedBeforeOrAtTheProgram) {
  const std::size_t before = page.calls.size();
  // Refused by the page's bridge: these never travel.
  EXPECT_FALSE(invoke(page, "", Json::object())["ok"].get<bool>());
  EXPECT_FALSE(invoke(page, "echo", Json::array({1, 2}))["ok"].get<bool>());
  EXPECT_FALSE(invoke(page, "echo", "texto")["ok"].get<bool>());
  // One next_step call per step: nothing else arrived.
  EXPECT_EQ(page.calls.size(), before + 3);

  // Broken page code posting a call by hand: the line reaches the program, which refuses
  // it as malformed yet can still answer that very call.
  Json r = page.step({{"op", "raw_call"}, {"name", "echo"}, {"args", Json::array({1, 2})}});
  EXPECT_FALSE(r["ok"].get<bool>()) << r.dump();
  ASSERT_EQ(page.malformed.size(), 1u);
  EXPECT_TRUE(page.malformed[0].id.has_value());
  EXPECT_EQ(r["value"], page.malformed[0].why);
}

TEST_F(DriverPage, EventsFromAnotherThreadArriveInOrder) {
  page.step({{"op", "listen"}, {"event", "test:event"}});
  constexpr int kEvents = 300;
  std::thread emitter([&] {
    for (int i = 0; i < kEvents; ++i) {
      helper.send(ipc::encode_event("test:event",
                                    Json({{"n", i}, {"text", "ação \u2028 </script>"}}).dump()));
      if (i % 50 == 0) helper.send(ipc::encode_event("other:event", "{}"));
    }
  });
  // Calls go back and forth while the events stream in.
  Json many = page.step({{"op", "invoke_many"}, {"name", "echo"}, {"count", 20}});
  emitter.join();
  EXPECT_EQ(many.size(), 20u);
  Json got = page.step({{"op", "collect"}, {"event", "test:event"}, {"count", kEvents}, {"ms", 20000}});
  ASSERT_EQ(got.size(), static_cast<std::size_t>(kEvents));
  for (int i = 0; i < kEvents; ++i) {
    EXPECT_EQ(got[i]["n"], i);
    EXPECT_EQ(got[i]["text"], "ação \u2028 </script>");
  }
  EXPECT_TRUE(page.step({{"op", "collect"}, {"event", "other:event"}, {"count", 0}, {"ms", 0}})
                  .empty());
}

TEST_F(DriverPage, EveryListenerHearsUntilItStops) {
  page.step({{"op", "listen"}, {"event", "e"}, {"key", "a"}});
  page.step({{"op", "listen"}, {"event", "e"}, {"key", "b"}});
  helper.send(ipc::encode_event("e", R"({"n":0})"));
  helper.send(ipc::encode_event("e", R"({"n":1})"));
  EXPECT_EQ(page.step({{"op", "collect"}, {"key", "b"}, {"count", 2}, {"ms", 10000}}).size(), 2u);
  page.step({{"op", "unlisten"}, {"key", "a"}});
  helper.send(ipc::encode_event("e", R"({"n":2})"));
  EXPECT_EQ(page.step({{"op", "collect"}, {"key", "b"}, {"count", 3}, {"ms", 10000}}),
            Json::parse(R"([{"n":0},{"n":1},{"n":2}])"));
  EXPECT_EQ(page.step({{"op", "collect"}, {"key", "a"}, {"count", 0}, {"ms", 0}}),
            Json::parse(R"([{"n":0},{"n":1}])"));
}

TEST_F(DriverPage, PageIsConfinedToItsOrigin) {
  Json csp = page.step({{"op", "probe_csp"}});
  EXPECT_EQ(csp["origin"], "zubi://app");
  EXPECT_EQ(csp["evalRan"], false);
  EXPECT_EQ(csp["inlineRan"], false);
  EXPECT_EQ(csp["fetchedOutside"], false);
  EXPECT_EQ(csp["own"], true);
  EXPECT_EQ(csp["missing"], false);
  EXPECT_EQ(csp["escaped"], false);
  EXPECT_EQ(csp["otherHost"], false);
  EXPECT_EQ(csp["inlineStyle"], "rgb(1, 2, 3)");
  std::set<std::string> violations(csp["violations"].begin(), csp["violations"].end());
  EXPECT_TRUE(violations.count("connect-src")) << csp.dump();
  EXPECT_TRUE(violations.count("script-src") || violations.count("script-src-elem")) << csp.dump();

  EXPECT_EQ(page.step({{"op", "probe_window_open"}}), true);

  Json frame = page.step({{"op", "probe_frame"}});
  EXPECT_EQ(frame, Json({{"ownBridge", false}, {"ownHandler", false}, {"parentHandler", false}}));

  EXPECT_EQ(page.step({{"op", "probe_navigate"}, {"url", "https://example.com/"}}),
            "zubi://app/test/driver.html");

  // Whatever the frame forged never reached the program.
  page.step({{"op", "invoke"}, {"name", "echo"}, {"args", Json::object()}});
  for (const auto& name : page.calls) EXPECT_NE(name, "forged");
}

TEST_F(DriverPage, LateAnswersAreDroppedAndTheProgramLeavingEndsTheHelper) {
  // A call left waiting while the page reloads: the new page starts over.
  helper.reply(*page.step_id, true, R"({"op":"invoke_then_reload","name":"slow"})");
  page.step_id.reset();
  Json first = page.await_step(kStart);
  EXPECT_TRUE(first.is_null());
  ASSERT_EQ(page.slow.size(), 1u);
  // Its answer arrives for a page that no longer exists, then one for no call at all.
  helper.reply(page.slow[0], true, R"("tarde")");
  helper.reply(987654, true, "null");
  EXPECT_EQ(invoke(page, "echo", {{"ainda", true}}),
            Json({{"ok", true}, {"value", {{"ainda", true}}}}));

  // The program goes away in the middle of a line: the helper ends, cleanly.
  helper.send("{\"t\":\"reply\",\"id\":");
  shutdown(helper.fd, SHUT_WR);
  EXPECT_EQ(helper.exit_status(20s), 0);
}

std::string base64(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    std::uint32_t n = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(n >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kAlphabet[n & 63] : '=';
  }
  return out;
}

TEST_F(DriverPage, ServesTheCatalogueAndPreviewsOfCatalogueIdsOnly) {
  namespace look = zubi::look;
  const look::MoodEntry& m0 = look::moods()[0];
  const look::MoodEntry& m1 = look::moods()[1];
  const std::string mood0(m0.id), mood1(m1.id);
  const std::string c0(look::colors()[0].id), c3(look::colors()[3].id);
  const std::string a0(look::accessories()[0].id), a5(look::accessories()[5].id);
  const look::Look plain{c3, {}};
  const look::Look dressed{c0, {a0, a5}};
  struct Case {
    std::string url;
    std::optional<std::string> body;  // nothing: refused
  };
  const std::vector<Case> cases = {
      {"/preview/" + mood0 + "/" + c3 + ".png", look::encode_png(look::preview_image(m0, plain))},
      {"/preview/" + mood1 + "/" + c0 + "/" + a0 + "," + a5 + ".png",
       look::encode_png(look::preview_image(m1, dressed))},
      {"/catalogue.json", look::catalogue_json()},
      {"/preview/nenhum-humor/" + c0 + ".png", std::nullopt},
      {"/preview/" + mood0 + "/roxo-neon.png", std::nullopt},
      {"/preview/" + mood0 + "/" + c0 + "/chapeu-de-nada.png", std::nullopt},
      {"/preview/" + mood0 + "/" + c0 + "/" + a0 + "," + a0 + ".png", std::nullopt},
      {"/preview/" + mood0 + "/" + c0 + "/" + a0 + ",.png", std::nullopt},
      {"/preview/" + mood0 + "/" + c0, std::nullopt},
      {"/preview/" + mood0 + "/" + c0 + "/" + a0 + "/x.png", std::nullopt},
      {"/preview/" + mood0 + ".png", std::nullopt},
  };
  Json urls = Json::array();
  for (const Case& c : cases) urls.push_back(c.url);
  Json got = page.step({{"op", "fetch_all"}, {"urls", urls}});
  EXPECT_EQ(got["size"], Json::array({32, 32}));
  ASSERT_EQ(got["out"].size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Json& out = got["out"][i];
    if (!cases[i].body) {
      EXPECT_TRUE(out.is_null()) << cases[i].url;
      continue;
    }
    ASSERT_TRUE(out.is_object()) << cases[i].url;
    EXPECT_EQ(out["base64"], base64(*cases[i].body)) << cases[i].url;
    EXPECT_EQ(out["type"], i == 2 ? "application/json" : "image/png") << cases[i].url;
  }
}

// --- the shipped helper ----------------------------------------------------------------

std::string window_of(pid_t pid) {
  return run("xdotool search --sync --onlyvisible --pid " + std::to_string(pid) + " | head -n1");
}

// The window names Zubi in its class and carries the default duck as its icon, pixel for
// pixel at 1x, 2x and 4x.
void expect_zubi_identity(unsigned long window) {
  EXPECT_EQ(run("xprop -id " + std::to_string(window) + " WM_CLASS"),
            "WM_CLASS(STRING) = \"zubi-settings\", \"Zubi\"");
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  XGetWindowProperty(d, window, XInternAtom(d, "_NET_WM_ICON", False), 0, 1 << 20, False,
                     AnyPropertyType, &type, &format, &count, &after, &data);
  // Format-32 properties come as longs, one value each.
  std::vector<unsigned long> icon(reinterpret_cast<unsigned long*>(data),
                                  reinterpret_cast<unsigned long*>(data) + (data ? count : 0));
  if (data) XFree(data);
  XCloseDisplay(d);

  namespace look = zubi::look;
  const look::Image duck = look::preview_image(look::moods().front(), look::Look{});
  std::vector<unsigned long> sizes;
  for (std::size_t at = 0; at + 2 <= icon.size();) {
    const unsigned long w = icon[at], h = icon[at + 1];
    ASSERT_LE(at + 2 + w * h, icon.size());
    sizes.push_back(w);
    EXPECT_EQ(w, h);
    int wrong = 0;
    for (unsigned long y = 0; y < h; ++y) {
      for (unsigned long x = 0; x < w; ++x) {
        const look::Rgba want = look::pixel_at(duck, static_cast<int>(x * look::kSize / w),
                                               static_cast<int>(y * look::kSize / h));
        const unsigned long got = icon[at + 2 + y * w + x] & 0xffffffffUL;
        const unsigned long argb = (static_cast<unsigned long>(want.a) << 24) |
                                   (static_cast<unsigned long>(want.r) << 16) |
                                   (static_cast<unsigned long>(want.g) << 8) | want.b;
        wrong += want.a == 0 ? (got >> 24) != 0 : got != argb;
      }
    }
    EXPECT_EQ(wrong, 0) << "icon " << w << " x " << h;
    at += 2 + w * h;
  }
  EXPECT_EQ(sizes, (std::vector<unsigned long>{32, 64, 128}));
}

int geometry_value(const std::string& info, const std::string& key) {
  auto at = info.find(key);
  return at == std::string::npos ? -1 : std::stoi(info.substr(at + key.size()));
}

TEST(ShippedHelper, OpensTheSettingsPageAndEndsWithItsWindow) {
  Helper helper{ZUBI_SETTINGS_BIN};
  ASSERT_GT(helper.pid, 0);
  // The packed settings page loads, runs its module and asks for the view; the window
  // reports itself on screen once, before or after that.
  int shown = 0;
  auto line = helper.read_line(kStart);
  ASSERT_TRUE(line.has_value());
  ipc::FromHelper msg = ipc::parse_from_helper(*line);
  if (std::holds_alternative<ipc::Shown>(msg)) {
    ++shown;
    line = helper.read_line(kStart);
    ASSERT_TRUE(line.has_value());
    msg = ipc::parse_from_helper(*line);
  }
  ASSERT_TRUE(std::holds_alternative<ipc::Call>(msg)) << *line;
  const auto& call = std::get<ipc::Call>(msg);
  EXPECT_EQ(call.cmd, "get_settings_view");
  EXPECT_EQ(call.args_json, "{}");
  helper.reply(call.id, true, R"({"config":{"mood":"feliz"},"dragEnabled":false})");
  helper.send(ipc::encode_event("settings:changed", R"({"config":{"mood":"raiva"}})"));

  std::string id = window_of(helper.pid);
  ASSERT_FALSE(id.empty());
  EXPECT_EQ(run("xdotool getwindowname " + id), "Zubi — Configurações");
  expect_zubi_identity(std::stoul(id));
  std::string info = run("xwininfo -id " + id);
  EXPECT_EQ(geometry_value(info, "Width: "), 460) << info;
  EXPECT_EQ(geometry_value(info, "Height: "), 720) << info;
  // Centred on the 1280 x 800 screen (the frame may shift it by a few pixels).
  int x = geometry_value(info, "Absolute upper-left X: ");
  int y = geometry_value(info, "Absolute upper-left Y: ");
  EXPECT_NEAR(x + 230, 640, 20) << info;
  EXPECT_NEAR(y + 360, 400, 40) << info;
  EXPECT_EQ(run("xdotool getactivewindow"), id);

  // Not resizable: the window manager is told min = max.
  std::string hints = run("xprop -id " + id + " WM_NORMAL_HINTS");
  EXPECT_NE(hints.find("minimum size: 460 by 720"), std::string::npos) << hints;
  EXPECT_NE(hints.find("maximum size: 460 by 720"), std::string::npos) << hints;

  // Brought forward on request after something else took the focus.
  run("xdotool windowminimize --sync " + id);
  helper.send(ipc::encode_present());
  bool back = false;
  for (int i = 0; i < 100 && !back; ++i) {
    back = run("xdotool getactivewindow") == id;
    if (!back) std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(back) << run("xprop -id " + id + " WM_STATE _NET_WM_STATE _NET_WM_USER_TIME") << "\n"
                    << run("xwininfo -id " + id + " | grep 'Map State'") << "\n"
                    << run("xprop -root _NET_ACTIVE_WINDOW");

  // Closing the window closes the socket at once, the window already off the screen, and
  // the helper ends. Nothing came besides the call but "shown": once on mapping, once in
  // answer to the request to come forward.
  ask_to_close(std::stoul(id));
  for (auto l = helper.read_line(20s); l; l = helper.read_line(20s)) {
    ipc::FromHelper m = ipc::parse_from_helper(*l);
    ASSERT_TRUE(std::holds_alternative<ipc::Shown>(m)) << *l;
    ++shown;
  }
  EXPECT_EQ(run("xdotool search --onlyvisible --pid " + std::to_string(helper.pid)), "");
  EXPECT_EQ(shown, 2);
  EXPECT_EQ(helper.exit_status(20s), 0);
  // An answer that arrives after the helper is gone fails to send, and nothing breaks.
  EXPECT_FALSE(helper.send(ipc::encode_reply(99, {true, "null"})));
}

struct BadFd {
  const char* name;
  std::function<std::pair<std::string, int>()> make;  // argument and the fd to inherit
};

TEST(ShippedHelper, RefusesAnythingButAnOpenStreamSocket) {
  const BadFd cases[] = {
      {"no number", [] { return std::pair<std::string, int>{"--ipc-fd=", -1}; }},
      {"letters", [] { return std::pair<std::string, int>{"--ipc-fd=abc", -1}; }},
      {"negative", [] { return std::pair<std::string, int>{"--ipc-fd=-1", -1}; }},
      {"plus sign", [] { return std::pair<std::string, int>{"--ipc-fd=+3", -1}; }},
      {"trailing junk", [] { return std::pair<std::string, int>{"--ipc-fd=3x", -1}; }},
      {"too big", [] { return std::pair<std::string, int>{"--ipc-fd=99999999999", -1}; }},
      {"other flag", [] { return std::pair<std::string, int>{"--fd=3", -1}; }},
      {"closed fd", [] { return std::pair<std::string, int>{"--ipc-fd=900", -1}; }},
      {"pipe",
       [] {
         int p[2];
         EXPECT_EQ(pipe(p), 0);
         close(p[1]);
         return std::pair<std::string, int>{"--ipc-fd=" + std::to_string(p[0]), p[0]};
       }},
      {"file",
       [] {
         int f = open("/dev/null", O_RDONLY);
         return std::pair<std::string, int>{"--ipc-fd=" + std::to_string(f), f};
       }},
      {"datagram socket",
       [] {
         int s[2];
         EXPECT_EQ(socketpair(AF_UNIX, SOCK_DGRAM, 0, s), 0);
         close(s[0]);
         return std::pair<std::string, int>{"--ipc-fd=" + std::to_string(s[1]), s[1]};
       }},
  };
  for (const BadFd& c : cases) {
    auto [arg, fd] = c.make();
    pid_t pid = spawn({ZUBI_SETTINGS_BIN, arg}, fd);
    if (fd >= 0) close(fd);
    EXPECT_EQ(wait_exit(pid, 10s), 2) << c.name;
  }
  pid_t pid = spawn({ZUBI_SETTINGS_BIN});
  EXPECT_EQ(wait_exit(pid, 10s), 2) << "no argument";
}

}  // namespace
