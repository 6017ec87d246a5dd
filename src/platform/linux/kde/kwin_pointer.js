// Zubi's eyes inside KWin on a Plasma Wayland session, where no program may read the
// pointer or see other programs' windows. Zubi writes this script into its runtime folder,
// after a first line that defines `zubi` (its bus name, object path and interface), and
// loads it over D-Bus once for its whole run. Every report is one text line sent to
// Zubi's Report method:
//   "screen X Y W H"          the whole desktop in KWin's logical coordinates (first, and
//                             on every change), so Zubi can map the others to its own
//   "pointer X Y"             where the pointer is: once at start, then on moves, at most
//                             about 30 times a second and never while it stands still
//   "fullscreen X Y W H"      the active window is full-screen over that rectangle
//   "fullscreen none"         no active window, or one that is not full-screen
//   "alive"                   every 2 s, moves or not: Zubi falls back to its own
//                             sources when they stop, as when the script is unloaded
// Names differ between Plasma 5.27 (activeClient, clientActivated, clientRemoved) and 6
// (activeWindow, windowActivated, windowRemoved); whichever this KWin has is used.
(function () {
  var kMinGapMs = 33;
  var kHeartbeatMs = 2000;

  function send(text) {
    callDBus(zubi.service, zubi.path, zubi.interface, "Report", text);
  }
  function rectText(r) {
    return Math.round(r.x) + " " + Math.round(r.y) + " " + Math.round(r.width) + " " + Math.round(r.height);
  }

  // --- the desktop ---
  function reportScreen() {
    send("screen " + rectText(workspace.virtualScreenGeometry));
  }

  // --- the pointer: the first move after a quiet spell goes out at once, later ones wait
  // for the gap and then send where the pointer is by then, so the last position of a
  // burst always arrives ---
  var lastPointer = "";
  var lastSentAt = 0;
  var pending = new QTimer();
  pending.singleShot = true;

  function sendPointer() {
    var p = workspace.cursorPos;
    var text = "pointer " + Math.round(p.x) + " " + Math.round(p.y);
    if (text === lastPointer) return;
    lastPointer = text;
    lastSentAt = Date.now();
    send(text);
  }
  pending.timeout.connect(sendPointer);

  function onPointerMoved() {
    if (pending.active) return;  // the waiting report will carry this move
    var wait = lastSentAt + kMinGapMs - Date.now();
    if (wait <= 0) {
      sendPointer();
    } else {
      pending.interval = wait;
      pending.start();
    }
  }

  // --- the active window and whether it is full-screen ---
  var watched = null;
  var lastFullscreen = "";

  function reportFullscreen() {
    var w = watched;
    var text = "fullscreen none";
    if (w && w.fullScreen && !w.minimized) text = "fullscreen " + rectText(w.frameGeometry);
    if (text === lastFullscreen) return;
    lastFullscreen = text;
    send(text);
  }

  function watchedSignals(w) {
    var list = [w.fullScreenChanged, w.frameGeometryChanged];
    if (w.minimizedChanged) list.push(w.minimizedChanged);
    return list;
  }

  function follow(w) {
    if (watched) {
      // The window may already be on its way out; its signals then go with it.
      try {
        watchedSignals(watched).forEach(function (s) { s.disconnect(reportFullscreen); });
      } catch (e) {}
    }
    watched = w || null;
    if (watched) watchedSignals(watched).forEach(function (s) { s.connect(reportFullscreen); });
    reportFullscreen();
  }

  function onRemoved(w) {
    if (w === watched) follow(null);
  }

  var plasma6 = workspace.windowActivated !== undefined;
  var activated = plasma6 ? workspace.windowActivated : workspace.clientActivated;
  var removed = plasma6 ? workspace.windowRemoved : workspace.clientRemoved;

  workspace.virtualScreenGeometryChanged.connect(reportScreen);
  workspace.cursorPosChanged.connect(onPointerMoved);
  activated.connect(follow);
  removed.connect(onRemoved);

  // Nothing tells Zubi that its script was stopped or unloaded; silence does.
  var heartbeat = new QTimer();
  heartbeat.singleShot = false;
  heartbeat.interval = kHeartbeatMs;
  heartbeat.timeout.connect(function () { send("alive"); });
  heartbeat.start();

  reportScreen();
  sendPointer();
  follow(plasma6 ? workspace.activeWindow : workspace.activeClient);
})();
